#include "common/process.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace velmar {

namespace {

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

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

Result<std::string> run_capture_stdout(const std::vector<std::string>& argv, std::size_t max_bytes) {
  if (argv.empty() || argv.front().empty()) return fail("no program to run");

  // Close-on-exec so that no other child started meanwhile inherits the pipe and keeps it open.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return fail(fmt::format("cannot start {}: {}", argv.front(), std::strerror(errno)));
  }

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  close_quietly(pipe_fds[1]);
  if (spawned != 0) {
    close_quietly(pipe_fds[0]);
    return fail(fmt::format("cannot start {}: {}", argv.front(), std::strerror(spawned)));
  }

  std::string output;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const auto room = max_bytes - std::min(max_bytes, output.size());
    output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  close_quietly(pipe_fds[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return output;
}

}  // namespace velmar
