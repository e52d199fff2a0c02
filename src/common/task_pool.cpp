/*
 * Runs posted tasks on a fixed set of threads that share one io_context. Exceptions are caught
 * twice: in spawn's wrapper around each task, and in the thread loop for handlers posted straight
 * to the context.
 */
#include "common/task_pool.h"

#include <exception>

#include <boost/asio/post.hpp>

#include "common/log.h"

namespace velmar {

namespace {

void run_pool_thread(boost::asio::io_context& context) {
  for (;;) {
    try {
      // An exception ends this run() but not the context, so the loop enters it again; a normal
      // return means the context has stopped.
      context.run();
      return;
    } catch (const std::exception& error) {
      log_err("[task] {}", error.what());
    } catch (...) {
      log_err("[task] unknown exception");
    }
  }
}

}  // namespace

// The work guard exists before the first thread, whose run() would otherwise return at once for
// lack of work.
TaskPool::TaskPool(std::size_t threads) : work_(boost::asio::make_work_guard(context_)) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { run_pool_thread(context_); });
  }
}

TaskPool::~TaskPool() {
  work_.reset();
  // Dropping the guard alone would let the queue run empty first.
  context_.stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void TaskPool::spawn(std::function<void()> task) {
  boost::asio::post(context_, [task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& error) {
      log_err("[task] {}", error.what());
    } catch (...) {
      log_err("[task] unknown exception");
    }
  });
}

TaskPool& task_pool() {
  static TaskPool* pool = new TaskPool(4);
  return *pool;
}

}  // namespace velmar
