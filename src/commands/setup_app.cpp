/*
 * Starts the back end by running six steps in a fixed order through the SetupSteps seam. The
 * program's own steps forward to the outputs, engine and socket code, and run_step turns an
 * exception into a log line, so one failing step doesn't keep the later ones from running.
 */
#include "commands/setup_app.h"

#include <exception>
#include <string_view>

#include "common/log.h"
#include "common/task_pool.h"
#include "engine/announcement_watcher.h"
#include "engine/device_restart_watcher.h"
#include "engine/schedule_watcher.h"
#include "outputs/audio_output_scan.h"
#include "socket/remote_reporter.h"
#include "socket/socket_service.h"

namespace velmar {

namespace {

class ProgramSetupSteps final : public SetupSteps {
 public:
  void install_reporter() override { install_remote_reporter(); }
  void scan_audio_outputs(AppHandle& app) override { scan_audio_outputs_at_startup(app); }
  // The velmar:: prefix is needed: unqualified, the name would find this member itself and recurse
  // without end.
  void start_schedule_watcher(AppHandle& app) override { velmar::start_schedule_watcher(app); }
  void start_device_restart_watcher(AppHandle& app) override {
    velmar::start_device_restart_watcher(app);
  }
  void start_announcement_watcher(AppHandle& app) override { velmar::start_announcement_watcher(app); }
  // The task holds the handle by reference, so the handle must outlive it.
  void start_socket_link(AppHandle& app) override {
    // On the task runtime: the connection may take its time and nothing here waits for it.
    task_pool().spawn([&app] { socket_startup_task(app); });
  }
};

template <class Step>
void run_step(std::string_view name, Step&& step) {
  try {
    step();
  } catch (const std::exception& error) {
    log_err("[setup] {}: {}", name, error.what());
  } catch (...) {
    // Catches what doesn't derive from std::exception and so carries no message to print.
    log_err("[setup] {}: unknown exception", name);
  }
}

}  // namespace

SetupSteps& program_setup_steps() {
  // Created on the first call and never deleted, so the reference stays valid even while static
  // objects are destroyed at exit.
  static ProgramSetupSteps* steps = new ProgramSetupSteps();
  return *steps;
}

Status setup_app(AppHandle& app, SetupSteps& steps) {
  run_step("reporter", [&] { steps.install_reporter(); });
  run_step("audio scan", [&] { steps.scan_audio_outputs(app); });
  run_step("schedule watcher", [&] { steps.start_schedule_watcher(app); });
  run_step("device restart watcher", [&] { steps.start_device_restart_watcher(app); });
  run_step("announcement watcher", [&] { steps.start_announcement_watcher(app); });
  run_step("socket link", [&] { steps.start_socket_link(app); });
  return {};
}

Status setup_app(AppHandle& app) { return setup_app(app, program_setup_steps()); }

}  // namespace velmar
