/*
 * Starts child processes and looks after them until they are reaped. Both public spawn functions
 * go through spawn_child, which checks the arguments, prepares the child's streams and signals,
 * and hands the pid and the pipe's read end to a Subprocess. That object's reaped_ flag decides
 * whether the pid may still be waited for or signalled. The remaining functions mark descriptors
 * close-on-exec, put wait statuses into words and collect a program's output.
 */
#include "common/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

// POSIX leaves this declaration to the program; spawn_child passes it on so that the child gets
// our environment.
extern char** environ;

namespace velmar {

namespace {

// Owns the list of descriptor changes that the child carries out before exec, in the order they
// were added. Not copyable, since two owners would destroy the same list.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The program ignores SIGPIPE (common/log.h); an ignored signal stays ignored across exec, so a
// child gets the default back and ends on a broken pipe as programs expect.
class DefaultSignals {
 public:
  DefaultSignals() {
    posix_spawnattr_init(&attr_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    // Without this flag the signal set above is ignored.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF);
  }
  ~DefaultSignals() { posix_spawnattr_destroy(&attr_); }
  DefaultSignals(const DefaultSignals&) = delete;
  DefaultSignals& operator=(const DefaultSignals&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

// The source is left with no pid, no pipe and reaped_ set, so its destructor has nothing to close,
// kill or wait for.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      reaped_(std::exchange(other.reaped_, true)) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  if (this != &other) {
    // A child held so far is killed and reaped first, so assigning over a running one ends it.
    release();
    pid_ = std::exchange(other.pid_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    reaped_ = std::exchange(other.reaped_, true);
  }
  return *this;
}

Subprocess::~Subprocess() { release(); }

// The kill has to come before the wait, which would otherwise last as long as the child cares to
// run. On a reaped or moved-from object both do nothing.
void Subprocess::release() {
  close_quietly(std::exchange(stdout_fd_, -1));
  kill();
  wait();
}

int Subprocess::take_stdout() { return std::exchange(stdout_fd_, -1); }

Result<std::optional<int>> Subprocess::try_wait() {
  if (pid_ <= 0 || reaped_) return fail("no child process to wait for");
  int status = 0;
  while (true) {
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      reaped_ = true;
      return std::optional<int>(status);
    }
    // waitpid gives 0 while the child still runs: a successful result around an empty optional,
    // which callers must tell apart from a failed result.
    if (got == 0) return std::optional<int>();
    if (errno != EINTR) return fail(std::strerror(errno));
  }
}

void Subprocess::kill() {
  // The pid check matters as much as the flag: kill with -1, the value a moved-from object holds,
  // would signal every process we are allowed to reach.
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

void Subprocess::wait() { (void)wait_status(); }

Result<int> Subprocess::wait_status() {
  if (pid_ <= 0 || reaped_) return fail("no child process to wait for");
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  // Saved at once, before another call can overwrite errno.
  const int error = errno;
  // Whatever waitpid said, the number is not ours to signal any more.
  reaped_ = true;
  if (got != pid_) return fail(std::strerror(error));
  return status;
}

namespace {

enum class OutputTo { Pipe, Inherit, Null };

Result<Subprocess> spawn_child(const std::vector<std::string>& argv, ChildStdio standard_input,
                               OutputTo standard_output, ChildStdio standard_error) {
  if (argv.empty() || argv.front().empty()) return fail("no program to run");
  // The child would see each argument only up to its first NUL, so what we checked would not be
  // what it runs on.
  for (const auto& arg : argv)
    if (arg.find('\0') != std::string::npos) return fail("argument holds a NUL byte");

  // -1 stands for no pipe: close_quietly skips it, and Subprocess keeps it as "no standard
  // output".
  int pipe_fds[2] = {-1, -1};
  if (standard_output == OutputTo::Pipe && ::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return fail(std::strerror(errno));

  FileActions actions;
  if (standard_input == ChildStdio::Null)
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The duplicate on descriptor 1 does not carry the close-on-exec flag, so it survives exec while
  // the pipe's own two descriptors do not. For Inherit no action is added and the child keeps our
  // stream.
  if (standard_output == OutputTo::Pipe)
    posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], STDOUT_FILENO);
  else if (standard_output == OutputTo::Null)
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (standard_error == ChildStdio::Null)
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Last, once the streams are in place: the child starts with them alone, whatever a library
  // of ours left open without close-on-exec (libcurl's socket pairs, for one).
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  // The pointers lead into argv's own strings, which must stay unchanged until the spawn returns;
  // the closing null pointer marks the end of the vector.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const DefaultSignals signals;
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so the failure text comes from its result and
  // not from errno.
  const int spawned = ::posix_spawnp(&pid, args[0], actions.get(), signals.get(), args.data(), environ);
  // Our copy of the write end has to go after a successful start too: while it is open, a reader
  // of the pipe never sees the end of the output.
  close_quietly(pipe_fds[1]);
  if (spawned != 0) {
    close_quietly(pipe_fds[0]);
    return fail(std::strerror(spawned));
  }
  return Subprocess(pid, pipe_fds[0]);
}

}  // namespace

Result<Subprocess> spawn_with_stdout_pipe(const std::vector<std::string>& argv,
                                          ChildStdio standard_input, ChildStdio standard_error) {
  return spawn_child(argv, standard_input, OutputTo::Pipe, standard_error);
}

Result<Subprocess> spawn_process(const std::vector<std::string>& argv, ChildStdio standard_input,
                                 ChildStdio standard_output, ChildStdio standard_error) {
  return spawn_child(argv, standard_input,
                     standard_output == ChildStdio::Null ? OutputTo::Null : OutputTo::Inherit,
                     standard_error);
}

Status mark_close_on_exec_from(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return {};
  // EINVAL: a kernel that knows close_range but not its CLOEXEC flag; ENOSYS: none at all.
  if (errno != EINVAL && errno != ENOSYS) return fail(std::strerror(errno));
  return mark_close_on_exec_listed_from(first);
}

Status mark_close_on_exec_listed_from(int first) {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return fail(std::strerror(errno));
  // The listing contains the descriptor it is read through; that one is skipped, as closedir ends
  // it below.
  const int own = ::dirfd(listing);
  Status outcome;
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // "." and ".." are not numbers and drop out here.
    if (end == entry->d_name || *end != '\0' || fd < first || fd == own) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    // A descriptor closed meanwhile by another thread is no longer ours to mark.
    if (flags < 0) continue;
    // The flags already set are kept. A failure does not stop the loop, so the remaining
    // descriptors still get marked and the last error is the one returned.
    if (::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC) != 0 && errno != EBADF) {
      outcome = fail(std::strerror(errno));
    }
  }
  ::closedir(listing);
  return outcome;
}

bool exit_status_success(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// On Linux a wait status of 256 gives "exit status: 1" and a status of 9 gives "signal: 9".
std::string exit_status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("wait status: {}", status);
}

Result<std::string> run_capture_stdout(const std::vector<std::string>& argv, std::size_t max_bytes) {
  auto child = spawn_with_stdout_pipe(argv, ChildStdio::Null, ChildStdio::Null);
  if (!child) {
    const std::string program = argv.empty() ? std::string() : argv.front();
    return fail(fmt::format("cannot start {}: {}", program, child.error()));
  }
  const int fd = child->take_stdout();

  std::string output;
  char buffer[4096];
  // The output is read to its end before the wait: a child stuck on a full pipe would never end,
  // and waiting first would hang both sides.
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Reading goes on past the limit so that the child can finish writing. With max_bytes 5000 and
    // reads of 4096 bytes, the first adds 4096, the second 904 and later ones nothing.
    const auto room = max_bytes - std::min(max_bytes, output.size());
    output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  close_quietly(fd);
  child->wait();
  return output;
}

}  // namespace velmar
