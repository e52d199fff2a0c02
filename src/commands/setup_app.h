#pragma once
// The setup hook: brings the back end to life once the window exists, before the event loop
// serves any command. Its steps sit behind a seam so that a test can see them run, in order;
// a new step is a new method here, called in its place by setup_app.

#include "common/app_handle.h"
#include "common/result.h"

namespace velmar {

class SetupSteps {
 public:
  virtual ~SetupSteps() = default;
  // Before anything that may report: from here on the engine's and the library's reports go to
  // the server.
  virtual void install_reporter() = 0;
  // Outputs first, so that every player's output data and id are fresh; a failed scan is
  // printed and start-up goes on.
  virtual void scan_audio_outputs(AppHandle& app) = 0;
  virtual void start_schedule_watcher(AppHandle& app) = 0;
  virtual void start_device_restart_watcher(AppHandle& app) = 0;
  virtual void start_announcement_watcher(AppHandle& app) = 0;
  // The remote link's start-up task comes last; it runs on the task pool, not waited for.
  virtual void start_socket_link(AppHandle& app) = 0;
};

// The program's own steps.
SetupSteps& program_setup_steps();

// Runs the steps in order on the main thread. Always succeeds: a step that throws is reported
// and the next one runs, so a window always opens on a back end that is as alive as it can be.
Status setup_app(AppHandle& app, SetupSteps& steps);
// With the program's own steps.
Status setup_app(AppHandle& app);

}  // namespace velmar
