#include "shell/main_thread.h"

#include <exception>
#include <thread>

#include <glib.h>

#include "common/log.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace velmar::shell {

namespace {

// GLib hands the work to the main loop under its own futex-based locks, which ThreadSanitizer
// cannot see: tell it, so that it checks what the work touches on both sides.
void handed_over(void* work) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(work);
#else
  (void)work;
#endif
}

void taken_over(void* work) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(work);
#else
  (void)work;
#endif
}

std::thread::id main_thread_id;

gboolean run_posted(gpointer data) {
  taken_over(data);
  auto* work = static_cast<std::function<void()>*>(data);
  try {
    (*work)();
  } catch (const std::exception& error) {
    log_err("[shell] {}", error.what());
  } catch (...) {
    log_err("[shell] unknown exception");
  }
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> work) {
  // An idle source rather than g_main_context_invoke: the latter runs the work on the calling
  // thread whenever the context happens to be free (before the loop starts, for one).
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  auto* posted = new std::function<void()>(std::move(work));
  g_source_set_callback(source, run_posted, posted, delete_posted);
  handed_over(posted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace velmar::shell
