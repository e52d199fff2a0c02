#pragma once
// Starting a report that nobody waits for.

#include <chrono>
#include <functional>

namespace velmar {

// Runs the task detached; what it throws is caught and dropped. Falls back to running it here
// when no thread can be started.
void spawn_report_task(std::function<void()> task);

// Waits until no spawned report task is running (for an orderly end, and for tests whose
// handles the tasks use); false when some are still running after the time.
bool wait_for_report_tasks(std::chrono::milliseconds timeout);

}  // namespace velmar
