#include "commands/setup_app.h"

#include "common/reporter.h"
#include "socket/remote_reporter.h"

namespace velmar {

Status setup_app(AppHandle& app) {
  // Before anything that may report: the engine's and the library's reports go to the server.
  set_reporter(make_remote_reporter());
  // The output scan, the three watchers and the remote link's connect task start here, in
  // that order, as their modules arrive.
  (void)app;
  return {};
}

}  // namespace velmar
