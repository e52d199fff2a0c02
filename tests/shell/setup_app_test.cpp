// The setup hook's steps and their order. A step still to come is added to SetupSteps, to the
// recorder below (one line) and to kOrder in its place.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/setup_app.h"
#include "support/fake_app_handle.h"

namespace velmar {
namespace {

const std::vector<std::string> kOrder = {
    "install_reporter",
    "scan_audio_outputs",
    "start_schedule_watcher",
    "start_device_restart_watcher",
    "start_announcement_watcher",
    "start_socket_link",
};

// Records each step with the handle it was given; throws in the step named `throw_in`.
class RecordingSteps final : public SetupSteps {
 public:
  std::string throw_in;
  std::vector<std::string> steps;
  std::vector<const AppHandle*> handles;

  void install_reporter() override { step("install_reporter", nullptr); }
  void scan_audio_outputs(AppHandle& app) override { step("scan_audio_outputs", &app); }
  void start_schedule_watcher(AppHandle& app) override { step("start_schedule_watcher", &app); }
  void start_device_restart_watcher(AppHandle& app) override {
    step("start_device_restart_watcher", &app);
  }
  void start_announcement_watcher(AppHandle& app) override { step("start_announcement_watcher", &app); }
  void start_socket_link(AppHandle& app) override { step("start_socket_link", &app); }

 private:
  void step(const std::string& name, const AppHandle* app) {
    steps.push_back(name);
    if (app != nullptr) handles.push_back(app);
    if (name == throw_in) throw std::runtime_error("step failed");
  }
};

TEST(SetupApp, RunsEveryStepOnceInOrderWithTheApplicationHandle) {
  testing::FakeAppHandle app;
  RecordingSteps steps;
  EXPECT_TRUE(setup_app(app, steps).ok());
  EXPECT_EQ(steps.steps, kOrder);
  for (const AppHandle* handle : steps.handles) EXPECT_EQ(handle, &app);
}

// Start-up goes on past a step that fails, and the hook still succeeds.
TEST(SetupApp, AStepThatThrowsDoesNotStopTheOthers) {
  for (const auto& failing : kOrder) {
    SCOPED_TRACE(failing);
    testing::FakeAppHandle app;
    RecordingSteps steps;
    steps.throw_in = failing;
    EXPECT_TRUE(setup_app(app, steps).ok());
    EXPECT_EQ(steps.steps, kOrder);
  }
}

}  // namespace
}  // namespace velmar
