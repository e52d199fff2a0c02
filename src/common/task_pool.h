#pragma once
// The asynchronous task pool: one io_context served by a small pool of threads. Commands that
// wait on the network, report tasks and the remote link run here, never on the main thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace velmar {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads);
  // Stops the pool and joins its threads; tasks not yet started are dropped.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the task on a pool thread, detached: nothing waits for it. What it throws is caught
  // and logged, so that one task never takes the pool down.
  void spawn(std::function<void()> task);

  // For coroutines and strands of the modules that need more than spawn.
  boost::asio::io_context& context() { return context_; }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// The process-wide pool, started on first use. It is never destroyed, so that tasks still
// running at exit never meet a destroyed pool.
TaskPool& task_pool();

}  // namespace velmar
