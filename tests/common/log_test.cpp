// The one logging path: lines arrive whole and unchanged, and a standard output or error that
// cannot be written costs the line, never the caller.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/process.h"

namespace velmar {
namespace {

// Puts `replacement` on descriptor `fd` for the lifetime of the object.
class Redirect {
 public:
  Redirect(int fd, int replacement) : fd_(fd), saved_(::dup(fd)) {
    std::fflush(nullptr);
    ::dup2(replacement, fd);
  }
  ~Redirect() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

// Runs `log` with `fd` on the write end of a fresh pipe and returns what came through.
std::string through_pipe(int fd, const std::function<void()>& log) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  {
    Redirect redirect(fd, ends[1]);
    log();
  }
  ::close(ends[1]);
  std::string text = read_all(ends[0]);
  ::close(ends[0]);
  return text;
}

TEST(Log, LinesArriveUnchangedOnTheirOwnStream) {
  EXPECT_EQ(through_pipe(STDERR_FILENO, [] { log_err("PLAY ERROR: {}", "Ses dosyası okunamadı: x"); }),
            "PLAY ERROR: Ses dosyası okunamadı: x\n");
  EXPECT_EQ(through_pipe(STDOUT_FILENO,
                         [] {
                           const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
                           Redirect err(STDERR_FILENO, quiet);
                           log_err("only on standard error");
                           ::close(quiet);
                         }),
            "");
  EXPECT_EQ(through_pipe(STDOUT_FILENO, [] { log_out("FFMPEG PATH: \"{}\"", "ffmpeg"); }),
            "FFMPEG PATH: \"ffmpeg\"\n");
  EXPECT_EQ(through_pipe(STDOUT_FILENO,
                         [] { log_out("[socket.sync] POST URL => {}\n[socket.sync] POST BODY => {}", "u", "{}"); }),
            "[socket.sync] POST URL => u\n[socket.sync] POST BODY => {}\n");
  // Braces inside an argument are text, not format.
  EXPECT_EQ(through_pipe(STDERR_FILENO, [] { log_err("[task] {}", std::string("{} {:x}")); }), "[task] {} {:x}\n");
}

TEST(Log, LinesOfManyThreadsDoNotMix) {
  const std::string payload(200, 'x');
  const std::string text = through_pipe(STDERR_FILENO, [&] {
    // More than the pipe's 64 KiB: the writers also meet a full pipe, which must not hold them.
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
      writers.emplace_back([t, &payload] {
        for (int i = 0; i < 50; ++i) log_err("thread {} line {} {}", t, i, payload);
      });
    }
    for (auto& writer : writers) writer.join();
  });
  // Lines dropped while the pipe was full are allowed; a torn or mixed line is not.
  std::istringstream lines(text);
  std::string line;
  size_t count = 0;
  while (std::getline(lines, line)) {
    ++count;
    int t = -1, i = -1;
    char rest[256] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %255s", &t, &i, rest), 3) << line;
    ASSERT_EQ(std::string(rest), payload) << line;
  }
  EXPECT_GT(count, 0u);
  EXPECT_TRUE(text.empty() || text.back() == '\n');
}

// Standard error and output that cannot take a line: the call returns and the process lives on.
TEST(Log, UnwritableTargetsCostTheLineOnly) {
  ignore_broken_pipes();
  struct Case {
    const char* name;
    std::function<int()> open;  // a descriptor to put on both streams
  };
  const std::vector<Case> cases = {
      {"a full disk", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }},
      {"a pipe without reader",
       [] {
         int ends[2];
         EXPECT_EQ(::pipe(ends), 0);
         ::close(ends[0]);
         return ends[1];
       }},
      {"a full pipe whose reader does not read",
       [] {
         int ends[2];
         EXPECT_EQ(::pipe(ends), 0);
         const int flags = ::fcntl(ends[1], F_GETFL);
         ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
         const std::string block(4096, 'f');
         while (::write(ends[1], block.data(), block.size()) > 0) {
         }
         // Blocking again, as a standard error inherited from a parent is.
         ::fcntl(ends[1], F_SETFL, flags);
         static std::vector<int> readers;  // kept open and unread until the process ends
         readers.push_back(ends[0]);
         return ends[1];
       }},
      {"a closed descriptor",
       [] {
         const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
         return fd;  // closed on the streams below, after the redirection
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int target = c.open();
    ASSERT_GE(target, 0);
    {
      Redirect err(STDERR_FILENO, target);
      Redirect out(STDOUT_FILENO, target);
      if (std::string(c.name) == "a closed descriptor") {
        ::close(STDERR_FILENO);
        ::close(STDOUT_FILENO);
      }
      for (int i = 0; i < 100; ++i) {
        log_err("PLAY ERROR: {}", std::string(300, 'e'));
        log_out("FFMPEG PATH: \"{}\"", "ffmpeg");
      }
    }
    ::close(target);
  }
}

// The program ignores SIGPIPE; the programs it starts must not inherit that.
TEST(Log, ChildrenGetTheDefaultBrokenPipeSignalBack) {
  ignore_broken_pipes();
  auto child = spawn_with_stdout_pipe({"cat", "/proc/self/status"}, ChildStdio::Null, ChildStdio::Null);
  ASSERT_TRUE(child.ok()) << child.error();
  const int out = child->take_stdout();
  const std::string status = read_all(out);
  ::close(out);
  child->wait();
  const auto at = status.find("SigIgn:");
  ASSERT_NE(at, std::string::npos) << status;
  const unsigned long long ignored = std::stoull(status.substr(at + 7), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << status.substr(at, 30);
}

}  // namespace
}  // namespace velmar
