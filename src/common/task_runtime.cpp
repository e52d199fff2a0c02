/*
 * Serves an io_context with a fixed set of threads, in the same way as TaskPool, but reports task
 * exceptions through stdio's stderr. spawn queues a task and returns; destruction stops the
 * context and then joins the threads.
 */
#include "common/task_runtime.h"

#include <cstdio>
#include <exception>

#include <boost/asio/post.hpp>

namespace velmar {

namespace {

void run_pool_thread(boost::asio::io_context& context) {
  for (;;) {
    try {
      // Returns normally once the context is stopped, which ends the thread. An exception from a
      // handler lands below and the loop resumes serving.
      context.run();
      return;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "[task] %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "[task] unknown exception\n");
    }
  }
}

}  // namespace

TaskRuntime::TaskRuntime(std::size_t threads) : work_(boost::asio::make_work_guard(context_)) {
  // With no threads, spawned tasks would stay queued forever.
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { run_pool_thread(context_); });
  }
}

TaskRuntime::~TaskRuntime() {
  work_.reset();
  // Each thread finishes the handler it is in before its join returns, so a long task delays
  // destruction.
  context_.stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void TaskRuntime::spawn(std::function<void()> task) {
  boost::asio::post(context_, [task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "[task] %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "[task] unknown exception\n");
    }
  });
}

TaskRuntime& task_runtime() {
  // Allocated on first use and not deleted, so threads still busy at exit keep a live object.
  static TaskRuntime* runtime = new TaskRuntime(4);
  return *runtime;
}

}  // namespace velmar
