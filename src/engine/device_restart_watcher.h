#pragma once
// The daily restart: a background thread that reads the general settings every 30 seconds and,
// when the daily restart is on and the local clock shows its time, tells the screens and reboots
// the computer through `sudo reboot`.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/app_handle.h"
#include "common/result.h"
#include "engine/stop_waiter.h"

namespace velmar {

// How long the system has been up, or none when that cannot be read.
using UptimeSource = std::function<std::optional<std::chrono::seconds>()>;

// The kernel's uptime (/proc/uptime).
std::optional<std::chrono::seconds> system_uptime();

// A device that came back up less than this long ago does not reboot again: a fast reboot may
// bring it back within the restart minute.
inline constexpr std::chrono::seconds kMinimumUptimeForRestart{120};

// The watcher's memory: "{weekday}:{minute of day}:{restart time}" of the last restart it
// triggered; empty at start and never stored.
struct DeviceRestartState {
  std::string last_restart_key;
};

// One cycle of the watcher; returns how long to sleep before the next (10 s while the data
// directory cannot be resolved, else 30 s).
std::chrono::seconds device_restart_watcher_cycle(AppHandle& app, DeviceRestartState& state,
                                                  const UptimeSource& uptime);

// Stops a watcher thread; the program's own watcher is never stopped.
struct DeviceRestartWatcherStop {
  std::atomic<bool> requested{false};
  StopWaiter waiter;

  void request() {
    requested.store(true, std::memory_order_release);
    waiter.wake();
  }
};

// The thread body: cycles until a stop is requested, catching whatever one cycle throws.
void device_restart_watcher_loop(AppHandle& app, DeviceRestartWatcherStop& stop,
                                 const UptimeSource& uptime);

// Starts the watcher on a detached thread that runs until the process ends; `app` must outlive
// the process's work.
void start_device_restart_watcher(AppHandle& app);

// Runs `sudo reboot` with our standard streams and waits for it; the error tells why it could not
// start or how it ended.
Status restart_device_now();

}  // namespace velmar
