/*
 * Runs report functions on detached threads and keeps one process-wide count of the unfinished
 * ones, which wait_for_report_tasks watches through a condition variable. spawn_report_task raises
 * the count and run_guarded lowers it once per task, whether the task returned, threw or ran on
 * the caller's own thread.
 */
#include "socket/report_task.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace velmar {

namespace {

struct Running {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t count = 0;
};

// Never destroyed: tasks may still end while the process exits.
Running& running() {
  static auto* const instance = new Running;
  return *instance;
}

void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    // A report's failure never reaches anyone.
  }
  auto& state = running();
  {
    std::lock_guard lock(state.mutex);
    --state.count;
  }
  state.changed.notify_all();
}

}  // namespace

void spawn_report_task(std::function<void()> task) {
  {
    auto& state = running();
    std::lock_guard lock(state.mutex);
    // Counted before the thread starts, so that a wait right after the spawn cannot see zero too
    // early.
    ++state.count;
  }
  try {
    std::thread([task] { run_guarded(task); }).detach();
  } catch (const std::system_error&) {
    run_guarded(task);
  }
}

bool wait_for_report_tasks(std::chrono::milliseconds timeout) {
  auto& state = running();
  std::unique_lock lock(state.mutex);
  return state.changed.wait_for(lock, timeout, [&] { return state.count == 0; });
}

}  // namespace velmar
