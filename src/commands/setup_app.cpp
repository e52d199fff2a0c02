#include "commands/setup_app.h"

namespace velmar {

Status setup_app(AppHandle& app) {
  // The output scan, the three watchers and the remote link's connect task start here, in
  // that order, as their modules arrive.
  (void)app;
  return {};
}

}  // namespace velmar
