/*
 * Runs real programs such as sh, cat and sleep to check how children are started, read, waited for
 * and reaped, and which descriptors they receive. One call to run_capture_stdout gives the whole
 * output, while the spawn functions return a child that the test drives step by step. Results are
 * checked against the kernel's view where possible, through /proc entries and descriptor links.
 * PATH belongs to the whole process, so the tests that change it put it back before they look at
 * the result.
 */
#include "common/process.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/descriptors.h"
#include "support/temp_home.h"

namespace velmar {
namespace {

// The command writes to both streams and exits with 3; a non-zero status is not an error of the
// capture.
TEST(RunCaptureStdout, ReturnsStandardOutputOnlyWhateverTheExitStatus) {
  auto out = run_capture_stdout({"sh", "-c", "printf 'a b\\n'; echo noise >&2; exit 3"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "a b\n");
}

// A shell would expand $HOME and *, and run what follows the semicolon. printf repeats its format
// for each remaining argument, so three arguments give three parts, each ended by a bar.
TEST(RunCaptureStdout, ArgumentsAreNotInterpretedByAShell) {
  auto out = run_capture_stdout({"printf", "%s|", "$HOME", "; echo x", "*"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "$HOME|; echo x|*|");
}

// With no file named, cat copies its standard input until end of file, so an inherited terminal
// could hold this test forever.
TEST(RunCaptureStdout, StandardInputIsEmpty) {
  auto out = run_capture_stdout({"cat"});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "");
}

TEST(RunCaptureStdout, KeepsAtMostTheLimitAndStillWaitsForTheEnd) {
  // 300000 bytes are more than a default Linux pipe holds (64 KiB), so head cannot write them all
  // unless the output past the limit is read as well.
  auto out = run_capture_stdout({"head", "-c", "300000", "/dev/zero"}, 1000);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->size(), 1000u);
}

TEST(RunCaptureStdout, MissingProgramFails) {
  testing::TempHome home;
  // Copied into a string because the pointer from getenv may not outlive the setenv below.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (home.root() / "empty").c_str(), 1);
  auto out = run_capture_stdout({"uname", "-r"});
  // Restored before the assertions: a failing ASSERT leaves the test at once, and later tests need
  // PATH to find their programs.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().find("uname"), std::string::npos);
  // An empty argument list names no program and is reported as an error.
  EXPECT_FALSE(run_capture_stdout({}).ok());
}

TEST(SpawnProcess, AnArgumentWithANulByteIsRefusedBeforeAnythingRuns) {
  testing::TempHome home;
  // The s suffix below builds the string with its full length; a plain literal would itself end at
  // the NUL and the test would prove nothing.
  const auto marker = home.root() / "ran";
  using namespace std::string_literals;
  // Cut at the NUL, the child would run "touch <marker>" instead of failing on the whole path.
  const std::string cut_path = marker.string() + "\0/../elsewhere"s;
  auto spawned = spawn_process({"touch", cut_path}, ChildStdio::Null, ChildStdio::Null,
                               ChildStdio::Null);
  ASSERT_FALSE(spawned.ok());
  EXPECT_EQ(spawned.error(), "argument holds a NUL byte");
  EXPECT_FALSE(run_capture_stdout({"printf", "a\0b"s}).ok());
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace velmar

namespace velmar {
namespace {

bool process_exists(pid_t pid) {
  // A zombie still has its /proc entry: gone means reaped.
  return std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Reads to end of file, which comes once no process holds the write end, then closes `fd`: the
// caller gives the descriptor away.
std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return text;
}

TEST(Subprocess, ReportsTheExitStatusOnceAndIsReaped) {
  auto child = spawn_with_stdout_pipe({"sh", "-c", "echo out; exit 7"}, ChildStdio::Null,
                                      ChildStdio::Null);
  ASSERT_TRUE(child.ok()) << child.error();
  EXPECT_EQ(read_all(child->take_stdout()), "out\n");
  // The first call handed the descriptor to the caller, so there is none left to give.
  EXPECT_EQ(child->take_stdout(), -1);
  std::optional<int> status;
  // End of file on the pipe can come shortly before the child can be reaped, so an empty answer is
  // retried for about 5 seconds (500 times 10 ms).
  for (int i = 0; i < 500 && !status; ++i) {
    auto asked = child->try_wait();
    ASSERT_TRUE(asked.ok()) << asked.error();
    status = *asked;
    if (!status) usleep(10000);
  }
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(exit_status_text(*status), "exit status: 7");
  EXPECT_TRUE(child->reaped());
  EXPECT_FALSE(process_exists(child->pid()));
  // Asking again must not touch a number that may belong to someone else by now.
  EXPECT_FALSE(child->try_wait().ok());
}

TEST(Subprocess, KillAndWaitEndARunningChildWithoutAZombie) {
  auto child = spawn_with_stdout_pipe({"sleep", "30"}, ChildStdio::Null, ChildStdio::Null);
  ASSERT_TRUE(child.ok()) << child.error();
  auto running = child->try_wait();
  ASSERT_TRUE(running.ok());
  // Success with an empty optional means still running, which differs from a failed query.
  EXPECT_FALSE(running->has_value());
  const pid_t pid = child->pid();
  child->kill();
  // Without this wait the killed child would stay a zombie and keep its /proc entry.
  child->wait();
  EXPECT_TRUE(child->reaped());
  EXPECT_FALSE(process_exists(pid));
  child->kill();  // a no-op once reaped
}

TEST(Subprocess, DestroyingAnUnreapedChildEndsIt) {
  pid_t pid = -1;
  {
    auto child = spawn_with_stdout_pipe({"sleep", "30"}, ChildStdio::Null, ChildStdio::Null);
    ASSERT_TRUE(child.ok()) << child.error();
    pid = child->pid();
    // Ownership passes to `moved`: the child must survive the move and end with this block. Ending
    // it takes both a kill and a reap, since a sleeping child or a zombie would still be found
    // below.
    Subprocess moved = std::move(child).value();
    EXPECT_TRUE(process_exists(pid));
  }
  EXPECT_FALSE(process_exists(pid));
}

TEST(Subprocess, PipeIsNotInheritedByOtherChildren) {
  auto first = spawn_with_stdout_pipe({"sleep", "30"}, ChildStdio::Null, ChildStdio::Null);
  ASSERT_TRUE(first.ok()) << first.error();
  // Started while the first pipe is still open here, so a leaked descriptor would show up in this
  // child.
  auto second = spawn_with_stdout_pipe({"sleep", "30"}, ChildStdio::Inherit, ChildStdio::Inherit);
  ASSERT_TRUE(second.ok()) << second.error();
  const int fd = first->take_stdout();
  // The link reads like pipe:[12345], where the number identifies the pipe, so equal text in
  // another process means the same pipe.
  const auto pipe = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd));
  ASSERT_EQ(pipe.string().rfind("pipe:", 0), 0u) << pipe;
  // The second child may hold its own pipe, never the first one's.
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(second->pid()) + "/fd")) {
    // A link that cannot be read gives an empty path, which differs from `pipe`, instead of
    // throwing.
    std::error_code error;
    EXPECT_NE(std::filesystem::read_symlink(entry.path(), error), pipe) << entry.path();
  }
  ::close(fd);
}

// A descriptor that a library opened without close-on-exec stays ours: a child (ffmpeg, sudo)
// sees its standard streams alone.
TEST(Subprocess, AChildStartsWithItsStandardStreamsAlone) {
  const int plain = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(plain, 0);
  // The lowest free number from 100 up; F_DUPFD leaves close-on-exec unset on the copy, so both a
  // low and a high descriptor are tested.
  const int high = ::fcntl(plain, F_DUPFD, 100);
  ASSERT_GE(high, 100);
  auto listed = run_capture_stdout({"sh", "-c", "ls /proc/$$/fd"});
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> fds;
  std::istringstream words(*listed);
  for (std::string fd; words >> fd;) fds.push_back(fd);
  EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(plain)), 0) << *listed;
  EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(high)), 0) << *listed;
  ::close(high);
  ::close(plain);
}

TEST(Subprocess, MissingProgramGivesTheSystemsText) {
  testing::TempHome home;
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (home.root() / "empty").c_str(), 1);
  auto child = spawn_with_stdout_pipe({"ffmpeg"}, ChildStdio::Inherit, ChildStdio::Inherit);
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(child.ok());
  // The text is the system's alone, whereas the error of run_capture_stdout also names the
  // program.
  EXPECT_EQ(child.error(), std::strerror(ENOENT));
}


// The third command kills its own shell, so it covers an end by signal, which must not count as
// success.
TEST(SpawnProcess, WaitStatusReapsOnceAndDescribesTheEnd) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"sh", "-c", "exit 0"}, "exit status: 0"},
      {{"sh", "-c", "exit 1"}, "exit status: 1"},
      {{"sh", "-c", "kill -9 $$"}, "signal: 9"},
  };
  for (const auto& [argv, text] : cases) {
    SCOPED_TRACE(text);
    auto child = spawn_process(argv, ChildStdio::Null, ChildStdio::Null, ChildStdio::Null);
    ASSERT_TRUE(child.ok()) << child.error();
    EXPECT_EQ(child->take_stdout(), -1);  // no pipe was asked for
    auto status = child->wait_status();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(exit_status_text(*status), text);
    EXPECT_EQ(exit_status_success(*status), std::string(text) == "exit status: 0");
    EXPECT_FALSE(process_exists(child->pid()));
    // The first wait used up the status, so a second one has to fail.
    EXPECT_FALSE(child->wait_status().ok());
  }
}

TEST(SpawnProcess, InheritedOutputReachesOurOwnStandardOutput) {
  testing::TempHome home;
  const auto file = home.root() / "out.txt";
  const int saved = ::dup(STDOUT_FILENO);
  FILE* out = std::fopen(file.c_str(), "w");
  ASSERT_NE(out, nullptr);
  ::dup2(::fileno(out), STDOUT_FILENO);
  auto child = spawn_process({"printf", "%s", "; echo x"}, ChildStdio::Null, ChildStdio::Inherit,
                             ChildStdio::Null);
  ASSERT_TRUE(child.ok()) << child.error();
  // The child must have finished writing before the file is read.
  ASSERT_TRUE(child->wait_status().ok());
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::fclose(out);
  EXPECT_EQ(testing::read_file(file), "; echo x");
}

// Descriptors opened without close-on-exec (as a library may open them), of every kind, are
// all marked, both ways; the standard streams below `first` are left as they are.
TEST(MarkCloseOnExec, MarksEveryDescriptorFromTheFirstUp) {
  // Both marking functions share one signature, so the same checks run on each.
  struct Way {
    const char* name;
    Status (*mark)(int);
  };
  for (const Way way : {Way{"close_range", mark_close_on_exec_from}, Way{"listing", mark_close_on_exec_listed_from}}) {
    SCOPED_TRACE(way.name);
    std::vector<int> opened;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    opened = {pipe_fds[0], pipe_fds[1], ::open("/dev/null", O_RDONLY), ::socket(AF_INET, SOCK_DGRAM, 0),
              ::eventfd(0, 0), ::dup(STDOUT_FILENO)};
    for (const int fd : opened) {
      ASSERT_GE(fd, 3);
      // Makes sure the flag is unset beforehand; otherwise the check after marking could pass
      // without any work done.
      ASSERT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    }
    const int out_flags = ::fcntl(STDOUT_FILENO, F_GETFD);
    ASSERT_TRUE(way.mark(3).ok());
    EXPECT_EQ(testing::inheritable_descriptors(""), std::vector<std::string>{});
    EXPECT_EQ(::fcntl(STDOUT_FILENO, F_GETFD), out_flags);
    for (const int fd : opened) ::close(fd);
  }
}

}  // namespace
}  // namespace velmar
