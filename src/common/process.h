#pragma once
// Running external programs found on PATH, with an argument vector (never a shell). A child
// starts with its standard streams alone: no other descriptor of ours reaches it.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace velmar {

// Where a child's standard input or standard error goes.
enum class ChildStdio { Inherit, Null };

// A started program whose standard output is a pipe to this process. Its pid is reaped exactly
// once: after that no signal is ever sent to it, since the number may belong to another process.
// Destroying a child that has not been reaped kills and reaps it.
class Subprocess {
 public:
  Subprocess(pid_t pid, int stdout_fd) : pid_(pid), stdout_fd_(stdout_fd) {}
  Subprocess(Subprocess&& other) noexcept;
  Subprocess& operator=(Subprocess&& other) noexcept;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  ~Subprocess();

  pid_t pid() const { return pid_; }
  bool reaped() const { return reaped_; }

  // The read end of the child's standard output, handed over to the caller (who closes it);
  // -1 when there is none or it was taken already.
  int take_stdout();

  // Without waiting: the exit status once the child has ended (then it is reaped), none while it
  // runs, or the operating system's error text when the question fails.
  Result<std::optional<int>> try_wait();

  // SIGKILL, unless reaped already; errors are ignored.
  void kill();
  // Waits for the end and reaps, unless reaped already; errors are ignored.
  void wait();
  // Waits for the end and reaps, giving the wait status; fails when the child was reaped
  // already or the question fails (the child then counts as reaped all the same).
  Result<int> wait_status();

 private:
  void release();

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  bool reaped_ = false;
};

// Starts argv[0], looked up on PATH, with its standard output on a close-on-exec pipe, so that
// no other child started meanwhile inherits the pipe and keeps it open. The error is the
// operating system's text alone.
Result<Subprocess> spawn_with_stdout_pipe(const std::vector<std::string>& argv,
                                          ChildStdio standard_input, ChildStdio standard_error);

// Starts argv[0], looked up on PATH, with its standard streams inherited or on /dev/null; the
// result has no pipe. The error is the operating system's text alone, or a refusal of an argument
// holding a NUL byte.
Result<Subprocess> spawn_process(const std::vector<std::string>& argv, ChildStdio standard_input,
                                 ChildStdio standard_output, ChildStdio standard_error);

// Marks every descriptor from `first` up close-on-exec, so that a process image started by exec
// in this process holds none of them. We set the flag where we open things; this is the backstop
// for descriptors that a library opened without it. close_range where the kernel has its
// CLOEXEC flag (5.11), else each descriptor listed in /proc/self/fd. The error is the operating
// system's text.
Status mark_close_on_exec_from(int first);
// The listing way alone (the fallback of mark_close_on_exec_from).
Status mark_close_on_exec_listed_from(int first);

// Whether a wait status is a normal end with exit code 0.
bool exit_status_success(int status);

// A wait status as text: "exit status: N" or "signal: N".
std::string exit_status_text(int status);

// Runs argv[0] with the given arguments, standard input and standard error on /dev/null, and
// returns everything it wrote to standard output (at most max_bytes; the rest is read and
// dropped) once it has ended. The exit status is not looked at. Fails only when the program
// cannot be started.
Result<std::string> run_capture_stdout(const std::vector<std::string>& argv,
                                       std::size_t max_bytes = 1 << 20);

}  // namespace velmar
