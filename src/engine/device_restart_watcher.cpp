/*
 * Reboots the device when the local clock shows the configured minute. Each cycle reads the
 * settings afresh, compares the clock with the configured time as HH:MM text, and then checks the
 * remembered key and the uptime before it tells the screens and runs the command. The loop owns
 * that key and sleeps for as long as the cycle asks. The uptime comes in as a function, so the
 * cycle itself does not depend on /proc.
 */
#include "engine/device_restart_watcher.h"

#include <charconv>
#include <exception>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/log.h"
#include "common/process.h"
#include "common/screen_events.h"
#include "common/text.h"
#include "engine/time_of_day.h"
#include "store/document_store.h"

namespace velmar {

namespace {

constexpr std::chrono::seconds kCycleInterval{30};
constexpr std::chrono::seconds kNoDataDirInterval{10};

}  // namespace

std::optional<std::chrono::seconds> system_uptime() {
  // Opened close-on-exec, as every descriptor of ours: a restart or a child started meanwhile
  // must not inherit it.
  const int fd = ::open("/proc/uptime", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[64] = {};
  const ssize_t size = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (size <= 0) return std::nullopt;
  double seconds = -1;
  // The file holds two numbers with a space between them, and parsing stops at that space: "350.72
  // 1200.10" gives 350.72, returned as 350 seconds.
  const auto parsed = std::from_chars(text, text + size, seconds);
  if (parsed.ec != std::errc() || seconds < 0) return std::nullopt;
  return std::chrono::seconds(static_cast<int64_t>(seconds));
}

std::chrono::seconds device_restart_watcher_cycle(AppHandle& app, DeviceRestartState& state,
                                                  const UptimeSource& uptime) {
  const auto path = audio_outputs_path(app);
  if (!path) return kNoDataDirInterval;
  const AudioOutputsConfig config = read_audio_outputs(*path);
  if (config.settings.restart_status != 1) return kCycleInterval;

  const std::string restart_time(trim_unicode_whitespace(config.settings.restart_time));
  // A time that does not parse counts as no restart at all, and the settings are looked at again
  // in the next cycle.
  if (!parse_hh_mm(restart_time)) return kCycleInterval;

  const LocalTime now = local_time_now();
  const std::string clock_text = fmt::format("{:02}:{:02}", now.hour(), now.minute_of_hour());
  log_err("Raspberry Pi restart devam edio");
  if (clock_text != restart_time) return kCycleInterval;

  // The key reads the clock again, as a second look within the same cycle.
  const LocalTime again = local_time_now();
  // Cycles 30 seconds apart usually meet the same minute twice. For 04:00 the key is the weekday
  // followed by 240:04:00, so the second cycle finds it equal and stops, while the next day's key
  // differs by its weekday.
  std::string key = fmt::format("{}:{}:{}", again.weekday, again.minute_of_day(), restart_time);
  if (key == state.last_restart_key) return kCycleInterval;

  if (uptime) {
    const auto up = uptime();
    // An uptime that cannot be read does not hold the restart back.
    if (up && *up < kMinimumUptimeForRestart) {
      log_err("Raspberry Pi restart atlandı: sistem {} saniyedir açık", up->count());
      // Remembered although nothing was restarted: at 100 seconds of uptime this cycle declines,
      // and the next one, at 130 seconds and perhaps still in the same minute, would otherwise
      // pass the test.
      state.last_restart_key = std::move(key);
      return kCycleInterval;
    }
  }

  log_err("Raspberry Pi restart zamanı geldi: {}", restart_time);
  (void)app.emit(screen_events::kDeviceRestartTriggered, restart_time);
  if (auto restarted = restart_device_now(); !restarted) {
    log_err("DEVICE RESTART ERROR: {}", restarted.error());
  }
  // Also after a failed reboot: the same minute is not tried again.
  state.last_restart_key = std::move(key);
  return kCycleInterval;
}

void device_restart_watcher_loop(AppHandle& app, DeviceRestartWatcherStop& stop,
                                 const UptimeSource& uptime) {
  DeviceRestartState state;
  while (!stop.requested.load(std::memory_order_acquire)) {
    // Used when the cycle throws, so that a lasting failure is retried at the normal pace and not
    // in a tight loop.
    std::chrono::seconds pause = kCycleInterval;
    try {
      pause = device_restart_watcher_cycle(app, state, uptime);
    } catch (const std::exception& e) {
      // One failed cycle must not end the daily restart for good.
      log_err("[device restart] {}", e.what());
    } catch (...) {
      log_err("[device restart] unknown error");
    }
    // A stop request cuts this pause short, and the loop condition then ends the thread body.
    stop.waiter.wait_for(stop.requested, pause);
  }
}

void start_device_restart_watcher(AppHandle& app) {
  // Never destroyed and never requested: the thread runs until the process ends.
  auto* stop = new DeviceRestartWatcherStop;
  std::thread([&app, stop] {
    try {
      device_restart_watcher_loop(app, *stop, &system_uptime);
    } catch (...) {
      // Nothing may escape a detached thread.
    }
  }).detach();
}

Status restart_device_now() {
  auto child = spawn_process({"sudo", "reboot"}, ChildStdio::Inherit, ChildStdio::Inherit,
                             ChildStdio::Inherit);
  if (!child) return fail(fmt::format("Restart komutu çalıştırılamadı: {}", child.error()));
  auto status = child->wait_status();
  if (!status) return fail(fmt::format("Restart komutu başarısız oldu: {}", status.error()));
  // Waiting can succeed although the command failed, for instance when sudo refuses, so the exit
  // status is judged separately.
  if (!exit_status_success(*status)) {
    return fail(fmt::format("Restart komutu başarısız oldu: {}", exit_status_text(*status)));
  }
  return {};
}

}  // namespace velmar
