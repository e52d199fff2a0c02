#include "commands/setup_app.h"

#include "engine/announcement_watcher.h"
#include "engine/schedule_watcher.h"
#include "outputs/audio_output_scan.h"

namespace velmar {

Status setup_app(AppHandle& app) {
  // Outputs first, so that every player's output data and id are fresh; a failed scan is
  // printed and start-up goes on.
  scan_audio_outputs_at_startup(app);
  start_schedule_watcher(app);
  // The device restart watcher joins here, between the two player watchers.
  start_announcement_watcher(app);
  // The remote link's connect task comes last.
  return {};
}

}  // namespace velmar
