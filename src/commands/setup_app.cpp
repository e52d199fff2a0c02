#include "commands/setup_app.h"

#include "common/reporter.h"
#include "engine/announcement_watcher.h"
#include "engine/schedule_watcher.h"
#include "outputs/audio_output_scan.h"
#include "common/task_runtime.h"
#include "socket/remote_reporter.h"
#include "socket/socket_service.h"

namespace velmar {

Status setup_app(AppHandle& app) {
  // Before anything that may report: the engine's and the library's reports go to the server.
  set_reporter(make_remote_reporter());
  // Outputs first, so that every player's output data and id are fresh; a failed scan is
  // printed and start-up goes on.
  scan_audio_outputs_at_startup(app);
  start_schedule_watcher(app);
  // The device restart watcher joins here, between the two player watchers.
  start_announcement_watcher(app);
  // The remote link's connect task comes last; nothing waits for it.
  task_runtime().spawn([&app] { socket_startup_task(app); });
  return {};
}

}  // namespace velmar
