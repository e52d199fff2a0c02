#pragma once
// Running work on the main thread, which owns every window and web view.

#include <functional>

namespace velmar::shell {

// Called once by the main thread before anything else of the shell.
void mark_main_thread();
bool on_main_thread();

// Queues the work on the main loop and returns at once; never runs it in place, so that a
// caller on another thread never touches a window and never waits for the main thread.
void post_to_main(std::function<void()> work);

}  // namespace velmar::shell
