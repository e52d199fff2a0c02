// The daily restart with the local clock placed at chosen minutes and a fake `sudo` alone on PATH,
// so that nothing here can reboot the machine.
#include "engine/device_restart_watcher.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "engine/time_of_day.h"
#include "store/document_store.h"
#include "store/json_codec.h"
#include "support/fake_app_handle.h"
#include "support/fake_programs.h"
#include "support/temp_home.h"

namespace velmar::testing {
namespace {

using namespace std::chrono_literals;

// Local day 20003 since 1970-01-01 is a Monday (weekday 1).
constexpr uint64_t kMonday = 20003;

// Counts the local moment in seconds since 1970 and takes the local offset off, because the clock
// being replaced gives UTC. The lambda holds that one value, so time stands still until the next
// call.
void set_local(uint64_t day, uint32_t hour, uint32_t minute, uint32_t second = 0) {
  const auto utc = std::chrono::system_clock::time_point(std::chrono::seconds(
      static_cast<int64_t>(day) * 86400 + hour * 3600 + minute * 60 + second - LOCAL_UTC_OFFSET_SECS));
  set_utc_clock([utc] { return utc; });
}

const std::vector<std::string> kReboot = {"sudo", "reboot"};
using Calls = std::vector<std::vector<std::string>>;

class RestartWatcherTest : public ::testing::Test {
 protected:
  // The replaced clock outlives the fixture, so it is taken out again before another test runs.
  void TearDown() override { set_utc_clock(nullptr); }

  // Writes a whole new document each time, so a second call within a test replaces the earlier
  // settings.
  void store(int restart_status, const std::string& restart_time) {
    AudioOutputsConfig config;
    config.settings.restart_status = restart_status;
    config.settings.restart_time = restart_time;
    write_file(FakeAppHandle::config_path(), write_document(config));
  }

  // One cycle at the given minute; what it printed on standard error.
  std::string cycle_at(uint64_t day, uint32_t hour, uint32_t minute, uint32_t second = 0,
                       std::chrono::seconds up = 3600s) {
    set_local(day, hour, minute, second);
    ::testing::internal::CaptureStderr();
    // state_ is carried from one call to the next, so the cycles of a test follow each other as in
    // one running watcher. The default uptime of an hour keeps the two-minute rule out of the way.
    last_pause_ = device_restart_watcher_cycle(app_, state_, [up] { return std::optional(up); });
    return ::testing::internal::GetCapturedStderr();
  }

  // Must stay ahead of fakes_, whose call log lies under this folder: members are built in the
  // order they are declared.
  TempHome home_;
  FakeAppHandle app_;
  FakePrograms fakes_{VELMAR_FAKE_PROGRAM_DIR, home_.root() / "calls.log"};
  DeviceRestartState state_;
  std::chrono::seconds last_pause_{0};
};

TEST_F(RestartWatcherTest, TriggersOnceInItsMinuteAndAgainTheNextDay) {
  // The blanks around the time are dropped before it is compared and reported: the event's payload
  // and the key below hold plain 03:30.
  store(1, " 03:30 ");
  EXPECT_EQ(cycle_at(kMonday, 3, 29, 45), "Raspberry Pi restart devam edio\n");
  EXPECT_TRUE(fakes_.calls().empty());

  EXPECT_EQ(cycle_at(kMonday, 3, 30, 10),
            "Raspberry Pi restart devam edio\nRaspberry Pi restart zamanı geldi: 03:30\n");
  EXPECT_EQ(fakes_.calls(), Calls{kReboot});
  // Stops the test if no event came, since back() on an empty list is undefined.
  ASSERT_EQ(app_.count("device-restart-triggered"), 1u);
  EXPECT_EQ(app_.events().back().payload, "03:30");
  // The key joins weekday, minute of the day and configured time: Monday is 1, and 3 * 60 + 30 =
  // 210.
  EXPECT_EQ(state_.last_restart_key, "1:210:03:30");
  EXPECT_EQ(last_pause_, 30s);

  // The second look within the minute does nothing.
  EXPECT_EQ(cycle_at(kMonday, 3, 30, 40), "Raspberry Pi restart devam edio\n");
  EXPECT_EQ(fakes_.calls().size(), 1u);
  EXPECT_EQ(app_.count("device-restart-triggered"), 1u);

  EXPECT_EQ(cycle_at(kMonday + 1, 3, 30, 5),
            "Raspberry Pi restart devam edio\nRaspberry Pi restart zamanı geldi: 03:30\n");
  EXPECT_EQ(fakes_.calls(), (Calls{kReboot, kReboot}));
  EXPECT_EQ(app_.count("device-restart-triggered"), 2u);
  // Same minute and same time, so the weekday alone, now 2, tells this key from Monday's and lets
  // the second reboot through.
  EXPECT_EQ(state_.last_restart_key, "2:210:03:30");
}

TEST_F(RestartWatcherTest, TimesThatOnlyParseAnotherWayPrintEveryCycleAndNeverTrigger) {
  for (const char* time : {"3:30", "03:30:00", "3:5"}) {
    SCOPED_TRACE(time);
    store(1, time);
    // Covers the minutes these texts seem to name, such as 03:05 for "3:5", and one minute that
    // none of them names.
    for (const auto& [hour, minute] : {std::pair{3u, 30u}, {3u, 5u}, {3u, 31u}}) {
      EXPECT_EQ(cycle_at(kMonday, hour, minute), "Raspberry Pi restart devam edio\n");
      EXPECT_EQ(last_pause_, 30s);
    }
  }
  EXPECT_TRUE(fakes_.calls().empty());
  EXPECT_EQ(app_.count("device-restart-triggered"), 0u);
}

// Unlike the times in the test above, these settings end the cycle before even the running line is
// printed, yet the usual 30 s pause is kept.
TEST_F(RestartWatcherTest, OffOrUnreadableSettingsStaySilent) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  // Each step rewrites, removes or breaks the same document. The clock stays at 03:30, so "restart
  // off" and "another status" are held back by their status alone.
  const Case cases[] = {
      {"restart off", [&] { store(0, "03:30"); }},
      {"another status", [&] { store(2, "03:30"); }},
      {"hour 24", [&] { store(1, "24:00"); }},
      {"empty time", [&] { store(1, ""); }},
      {"blank time", [&] { store(1, "   "); }},
      {"no document", [&] { std::filesystem::remove(FakeAppHandle::config_path()); }},
      {"broken document", [&] { write_file(FakeAppHandle::config_path(), "{\"settings\":"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    EXPECT_EQ(cycle_at(kMonday, 3, 30), "");
    EXPECT_EQ(last_pause_, 30s);
  }
  EXPECT_TRUE(fakes_.calls().empty());
  EXPECT_TRUE(app_.events().empty());
}

TEST_F(RestartWatcherTest, WithoutADataDirectoryTheNextLookComesInTenSeconds) {
  store(1, "03:30");
  app_.fail_data_dir("no data dir");
  EXPECT_EQ(cycle_at(kMonday, 3, 30), "");
  EXPECT_EQ(last_pause_, 10s);
  app_.clear_data_dir_error();
  // The failed look-up left no key behind, so the same minute can still trigger once the folder is
  // back.
  cycle_at(kMonday, 3, 30);
  EXPECT_EQ(fakes_.calls().size(), 1u);
}

TEST_F(RestartWatcherTest, AFailedRebootIsReportedOnceAndTriedTheNextDay) {
  store(1, "03:30");
  fakes_.exit_with(1);
  // The key is kept even though the reboot failed, which is why the look 30 seconds later prints
  // no second error.
  EXPECT_EQ(cycle_at(kMonday, 3, 30),
            "Raspberry Pi restart devam edio\nRaspberry Pi restart zamanı geldi: 03:30\n"
            "DEVICE RESTART ERROR: Restart komutu başarısız oldu: exit status: 1\n");
  EXPECT_EQ(cycle_at(kMonday, 3, 30, 30), "Raspberry Pi restart devam edio\n");
  // A minute later the time no longer matches, so the failed restart is not made up for until the
  // next day.
  EXPECT_EQ(cycle_at(kMonday, 3, 31), "Raspberry Pi restart devam edio\n");
  EXPECT_EQ(fakes_.calls(), Calls{kReboot});
  fakes_.exit_with(0);
  EXPECT_EQ(cycle_at(kMonday + 1, 3, 30),
            "Raspberry Pi restart devam edio\nRaspberry Pi restart zamanı geldi: 03:30\n");
  EXPECT_EQ(fakes_.calls().size(), 2u);
}

TEST_F(RestartWatcherTest, RestartDeviceNowDescribesHowItFailed) {
  fakes_.exit_with(0);
  EXPECT_TRUE(restart_device_now().ok());
  fakes_.exit_with(3);
  EXPECT_EQ(restart_device_now().error(), "Restart komutu başarısız oldu: exit status: 3");
  // The run that exits with 3 is logged as well: the fake records a call whatever its exit code.
  EXPECT_EQ(fakes_.calls(), (Calls{kReboot, kReboot}));

  // That folder is never created, so sudo cannot be found and the message carries the system's
  // error text instead of an exit status.
  setenv("PATH", (home_.root() / "nothing-here").c_str(), 1);
  EXPECT_EQ(restart_device_now().error(),
            std::string("Restart komutu çalıştırılamadı: ") + std::strerror(ENOENT));
}

TEST_F(RestartWatcherTest, ADeviceUpForLessThanTwoMinutesDoesNotRebootAgain) {
  store(1, "03:30");
  // 119 s is one second short of the limit.
  EXPECT_EQ(cycle_at(kMonday, 3, 30, 5, 119s).find("zamanı geldi"), std::string::npos);
  EXPECT_TRUE(fakes_.calls().empty());
  EXPECT_EQ(app_.count("device-restart-triggered"), 0u);
  // The key is stored although nothing was rebooted. Without it the next look, at 149 s and so
  // past the limit, would reboot in this same minute.
  EXPECT_EQ(state_.last_restart_key, "1:210:03:30");
  // Later in the same minute the key holds, however long the device has been up by then.
  cycle_at(kMonday, 3, 30, 35, 149s);
  EXPECT_TRUE(fakes_.calls().empty());
  // Two minutes up is enough; so is an uptime that cannot be read.
  cycle_at(kMonday + 1, 3, 30, 0, 120s);
  EXPECT_EQ(fakes_.calls().size(), 1u);
  // A third day gives a fresh key. The cycle is called directly because cycle_at can only pass a
  // known uptime.
  set_local(kMonday + 2, 3, 30);
  ::testing::internal::CaptureStderr();
  device_restart_watcher_cycle(app_, state_, [] { return std::optional<std::chrono::seconds>(); });
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(fakes_.calls().size(), 2u);
}

TEST(SystemUptime, ReadsTheKernelsFigure) {
  const auto up = system_uptime();
  // Has to hold before the value is read on the next line.
  ASSERT_TRUE(up.has_value());
  EXPECT_GT(up->count(), 0);
}

TEST_F(RestartWatcherTest, TheWatcherThreadActsOnItsOwnAndStops) {
  store(1, "03:30");
  set_local(kMonday, 3, 30);
  DeviceRestartWatcherStop stop;
  ::testing::internal::CaptureStderr();
  // The clock stands at 03:30 and the uptime is a fixed hour, so the loop's first look is already
  // due.
  std::thread watcher([&] { device_restart_watcher_loop(app_, stop, [] { return std::optional(3600s); }); });
  EXPECT_TRUE(app_.wait_for("device-restart-triggered", 1, 10s));
  // Wake it from its 30 s wait.
  const auto asked = std::chrono::steady_clock::now();
  // The request must come before the join, or the join would wait for a loop that has not been
  // told to end.
  stop.request();
  watcher.join();
  ::testing::internal::GetCapturedStderr();
  // Well under the 30 s pause, so the loop cannot simply have slept it out.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  EXPECT_EQ(fakes_.calls(), Calls{kReboot});
}

}  // namespace
}  // namespace velmar::testing
