// The setup hook: its steps and their order through a recorder, and what the program's own
// steps leave behind in a process of their own (outputs saved, watchers at work, the link up).
// A step still to come is added to SetupSteps, to the recorder below (one line), to kOrder in
// its place, and to the program's check with what it does.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audio_fixture.h"
#include "commands/setup_app.h"
#include "engine/time_of_day.h"
#include "outputs/device_identity.h"
#include "socket/socket_test_fixture.h"
#include "store/document_store.h"
#include "store/json_codec.h"
#include "support/eventually.h"
#include "support/fake_app_handle.h"
#include "support/fake_programs.h"
#include "support/output_binding.h"
#include "support/temp_home.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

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
  (void)setup_app(app, steps);
  EXPECT_EQ(steps.steps, kOrder);
  for (const AppHandle* handle : steps.handles) EXPECT_EQ(handle, &app);
}

// Start-up goes on past a step that fails.
TEST(SetupApp, AStepThatThrowsDoesNotStopTheOthers) {
  for (const auto& failing : kOrder) {
    SCOPED_TRACE(failing);
    testing::FakeAppHandle app;
    RecordingSteps steps;
    steps.throw_in = failing;
    (void)setup_app(app, steps);
    EXPECT_EQ(steps.steps, kOrder);
  }
}

// Local day 20003 since 1970-01-01 is a Monday; the device's clock stands still at 03:30:10.
constexpr uint64_t kMonday = 20003;
constexpr int64_t kNowLocalSeconds = 3 * 3600 + 30 * 60 + 10;
const std::string kKey = "zonea__2ch__48000hz";

std::string uid() { return testing::test_identity().device_uid; }

// A folder player on the test device zoneA.
PlayerOutput zone_player(std::string id, std::string formules) {
  PlayerOutput player;
  player.id = std::move(id);
  player.player_name = "Zone " + player.id;
  player.channel_mode = "LR";
  player.device_key = kKey;
  player.name = "zoneA";
  player.channels = 2;
  player.sample_rate = 48000;
  player.player_mode = 0;
  player.is_played_active = 0;
  player.volume_level = 80;
  player.player_formules = std::move(formules);
  return player;
}

// The program's steps run in a child process: their watchers and tasks run until the process
// ends and use the handle until then, which a test of this process could not give them. The
// child starts before the server is up, as after a power cut.
class ProgramSetup : public ::testing::Test {
 protected:
  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }

  // Forks the device: its clock fixed, its output into files, then the program's setup hook.
  void start_device() {
    const std::string out = (home_.root() / "device.out").string();
    const std::string err = (home_.root() / "device.err").string();
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ > 0) return;
    // The child: no gtest from here on, only the program's own code.
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    const auto now = std::chrono::system_clock::time_point(
        std::chrono::seconds(static_cast<int64_t>(kMonday) * 86400 + kNowLocalSeconds - LOCAL_UTC_OFFSET_SECS));
    set_utc_clock([now] { return now; });
    auto* app = new testing::FakeAppHandle;  // used by the watchers until the process ends
    (void)setup_app(*app);
    for (;;) ::pause();
  }

  std::optional<AudioOutputsConfig> document() const {
    auto text = testing::read_file(testing::FakeAppHandle::config_path());
    auto read = read_document(text);
    if (!read.ok()) return std::nullopt;
    return std::move(*read);
  }

  const PlayerOutput* player(const AudioOutputsConfig& config, std::string_view id) const {
    for (const auto& p : config.players)
      if (p.id == id) return &p;
    return nullptr;
  }

  testing::TempHome home_;
  pid_t child_ = -1;
};

TEST_F(ProgramSetup, EachStepOfTheProgramDoesItsWork) {
  testing::OriginPeerLock lock;
  if (!lock.port()) GTEST_SKIP() << lock.reason();
  testing::FakePrograms fakes(VELMAR_FAKE_PROGRAM_DIR, home_.root() / "calls.log");

  testing::AlsaTestDevices devices(home_.root() / "home");
  devices.add_test_device("zoneA");
  devices.write();
  const auto music = home_.root() / "music";
  std::filesystem::create_directories(music / "a");
  testing::write_wav(music / "a" / "A1.wav", 2, 48000, testing::sine(440, 2, 48000, 2.0));
  testing::write_wav(music / "notice.wav", 2, 48000, testing::sine(880, 2, 48000, 0.5));

  AudioOutputsConfig config;
  config.settings = testing::test_identity();
  config.settings.restart_status = 1;
  config.settings.restart_time = "03:30";
  config.directories = {{"A", (music / "a").string()}};
  // Opens at this minute of Monday: the schedule watcher starts it, and it plays.
  PlayerOutput scheduled = zone_player("s", "A");
  scheduled.monday_open = "03:30";
  scheduled.monday_close = "23:00";
  // Stored as playing folders, with an announcement due at this second.
  PlayerOutput announcing = zone_player("n", "");
  announcing.is_playing = 1;
  announcing.announcement_active = true;
  AnnouncementArea announcement;
  announcement.id = "an1";
  announcement.active = true;
  announcement.announcement_type = "single";
  announcement.file_path = (music / "notice.wav").string();
  announcement.exact_time = "03:30:10";
  announcing.announcements = {announcement};
  config.players = {scheduled, announcing};
  testing::write_file(testing::FakeAppHandle::config_path(), write_document(config));

  start_device();
  // The server comes up after the device started; the link gets there all the same.
  std::this_thread::sleep_for(500ms);
  testing::TestPeer peer("server", *lock.port());

  // The link: connected with the device's identity, and it answers the server.
  const auto connected = peer.take_socket("connect", uid(), 40s);
  ASSERT_TRUE(connected) << testing::read_file(home_.root() / "device.err");
  EXPECT_EQ((*connected)["auth"]["device_uid"], uid());
  EXPECT_TRUE(testing::command_reply(peer, uid(), {{"action", "player_prev"}, {"request_id", "setup"}}, 20s))
      << "the link does not answer";

  // The schedule watcher opened "s", whose track start the installed reporter sent to the server.
  const auto started = testing::take_track_start(peer, output_id(kKey) * 10, 30s);
  EXPECT_TRUE(started) << "no track start of the scheduled player reached the server";
  if (started) {
    EXPECT_EQ((*started)["file_name"], "A1.wav");
  }

  // The announcement watcher counted the announcement due now, once.
  const bool fired = testing::eventually(
      [&] {
        const auto stored = document();
        const PlayerOutput* n = stored ? player(*stored, "n") : nullptr;
        return n && !n->announcements.empty() && n->announcements[0].fired_count == 1;
      },
      20s);
  EXPECT_TRUE(fired);

  // The scan saved the output and bound the players to it.
  const auto stored = document();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(testing::bound_to_saved_output(*stored, "s"));
  EXPECT_TRUE(testing::bound_to_saved_output(*stored, "n"));
  // Saved under the test device's name and key, and "s" given the region id made of it.
  bool output_saved = false;
  for (const auto& output : stored->audio_outputs) {
    if (output.name == "zoneA") output_saved = output.device_key == kKey && output.is_connected;
  }
  EXPECT_TRUE(output_saved) << write_document(*stored);
  ASSERT_TRUE(player(*stored, "s"));
  EXPECT_EQ(player(*stored, "s")->app_region_and_player_id, output_id(kKey) * 10);
  EXPECT_EQ(player(*stored, "s")->is_played_active, 1);

  // The restart watcher looked at this minute, its restart time: it rebooted through sudo, or
  // skipped it on a machine that came up less than two minutes ago.
  const bool restart_seen = testing::eventually(
      [&] {
        const std::string err = testing::read_file(home_.root() / "device.err");
        return err.find("Raspberry Pi restart zamanı geldi: 03:30") != std::string::npos ||
               err.find("Raspberry Pi restart atlandı") != std::string::npos;
      },
      20s);
  EXPECT_TRUE(restart_seen) << testing::read_file(home_.root() / "device.err");
  const std::string err = testing::read_file(home_.root() / "device.err");
  if (err.find("Raspberry Pi restart zamanı geldi: 03:30") != std::string::npos) {
    EXPECT_TRUE(testing::eventually([&] { return !fakes.calls().empty(); }, 10s));
    EXPECT_EQ(fakes.calls(), (std::vector<std::vector<std::string>>{{"sudo", "reboot"}}));
  }
}

}  // namespace
}  // namespace velmar
