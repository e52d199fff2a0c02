/*
 * Runs the peer as a child process with one pipe to its standard input and one from its standard
 * output. A reader thread parses each output line as JSON into lines_, and the waiting calls
 * search that queue under mutex_, woken by changed_. A call takes out only what it asked for, so
 * requests, Socket.IO lines and markers share one stream in arrival order. Commands go the other
 * way, straight down the input pipe. On the shared port, the file lock at the end is taken before
 * a peer is started.
 */
#include "socket/test_peer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <algorithm>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "socket/server_origin.h"

extern char** environ;

namespace velmar::testing {

std::string test_cert_dir() { return VELMAR_TEST_CERT_DIR; }

TestPeer::TestPeer(std::string_view cert, uint16_t port, bool hang_all, std::vector<std::string> extra_args) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose the close-on-exec flag, so the child keeps just its standard
  // streams. The original pipe ends close at exec, here and in other programs the tests start; a
  // stray write end would hold back the reader's end of file.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  const std::string dir = test_cert_dir();
  // argv holds bare pointers into these strings, so they must outlive the spawn call.
  std::string node = VELMAR_TEST_NODE;
  std::string script = VELMAR_TEST_PEER_SCRIPT;
  std::string cert_arg = fmt::format("{}/{}.pem", dir, cert);
  std::string key_arg = fmt::format("{}/{}.key", dir, cert);
  std::string port_arg = std::to_string(port);
  std::string cert_flag = "--cert", key_flag = "--key", port_flag = "--port", hang_flag = "--hang";
  std::vector<char*> argv = {node.data(),     script.data(),  cert_flag.data(), cert_arg.data(),
                             key_flag.data(), key_arg.data(), port_flag.data(), port_arg.data()};
  if (hang_all) argv.push_back(hang_flag.data());
  for (auto& arg : extra_args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, node.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error(fmt::format("cannot start node: {}", std::strerror(spawned)));
  }
  reader_ = std::thread([this] { read_lines(); });

  // The peer's first line must carry "listening" with its real port, which is how a requested port
  // 0 becomes a usable one. A child that exits early sets ended_, so this returns without waiting
  // the full 30 s.
  auto first = next_request(std::chrono::seconds(30));
  if (!first || !first->contains("listening")) {
    // A constructor that throws gets no destructor call, and destroying a joinable thread would
    // terminate the program.
    stop();
    throw std::runtime_error(fmt::format("test peer did not start on port {}", port));
  }
  port_ = (*first)["listening"].get<uint16_t>();
}

TestPeer::~TestPeer() { stop(); }

void TestPeer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::close(stdin_fd_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  // The child's exit closes the last write end of its output, which ends the reader's loop. The
  // descriptor is closed only after the join, so the reader cannot read from a reused number.
  if (reader_.joinable()) reader_.join();
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  stdout_fd_ = -1;
}

std::string TestPeer::url(std::string_view path) const {
  return fmt::format("https://localhost:{}{}", port_, path);
}

void TestPeer::read_lines() {
  std::string pending;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(stdout_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // At end of file, text still in pending without a newline is dropped.
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      // Bad JSON gives a discarded value instead of an exception. It is queued too and, not being
      // an object, counts as a non-socket line.
      auto line = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
      changed_.notify_all();
    }
  }
  // Set under the mutex, so a waiter cannot miss it between its check and its sleep.
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

namespace {
bool is_socket_line(const nlohmann::json& line) { return line.is_object() && line.contains("socket"); }
}  // namespace

std::optional<nlohmann::json> TestPeer::next_request(std::chrono::milliseconds timeout) {
  return take([](const nlohmann::json& line) { return !is_socket_line(line); }, timeout);
}

bool TestPeer::received_within(std::chrono::milliseconds wait) {
  return seen_within([](const nlohmann::json& line) { return !is_socket_line(line); }, wait);
}

std::optional<nlohmann::json> TestPeer::take(const std::function<bool(const nlohmann::json&)>& matches,
                                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<nlohmann::json> found;
  // The predicate itself removes the match; wait_for does not call it again once it has returned
  // true. Queued lines are searched before ended_ is looked at, so output of a finished peer can
  // still be taken, even with a zero timeout. matches runs with mutex_ held and must not call back
  // into the peer.
  changed_.wait_for(lock, timeout, [&] {
    for (auto line = lines_.begin(); line != lines_.end(); ++line) {
      if (matches(*line)) {
        found = std::move(*line);
        lines_.erase(line);
        return true;
      }
    }
    return ended_;
  });
  return found;
}

std::optional<nlohmann::json> TestPeer::take_socket(std::string_view kind, std::string_view uid,
                                                    std::chrono::milliseconds timeout) {
  return take(
      [&](const nlohmann::json& line) {
        // A line without a uid yields null here, which equals no string.
        return is_socket_line(line) && line.value("socket", "") == kind && line.value("uid", nlohmann::json()) == std::string(uid);
      },
      timeout);
}

bool TestPeer::seen_within(const std::function<bool(const nlohmann::json&)>& matches,
                           std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // ended_ is not consulted, so without a match this lasts the whole wait.
  return changed_.wait_for(lock, wait, [&] {
    for (const auto& line : lines_) {
      if (matches(line)) return true;
    }
    return false;
  });
}

void TestPeer::send(const nlohmann::json& command) {
  const std::string line = command.dump() + "\n";
  std::string_view rest = line;
  // A pipe may accept only part of a long line; the loop sends the remainder.
  while (!rest.empty()) {
    const ssize_t written = ::write(stdin_fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error("cannot write to the test peer");
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

std::vector<nlohmann::json> TestPeer::requests_before_marker(std::chrono::milliseconds timeout) {
  // A new id for each call keeps a late marker from an earlier call from ending this one.
  const std::string marker = fmt::format("marker-{}", ++markers_);
  const std::string line = nlohmann::json{{"cmd", "marker"}, {"id", marker}}.dump() + "\n";
  if (::write(stdin_fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("cannot write to the test peer");
  }
  std::vector<nlohmann::json> before;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // One deadline covers all the lines. Once it has passed, the wait is clamped to zero, which
    // still drains what is already queued.
    auto next = next_request(std::max(left, std::chrono::milliseconds(0)));
    if (!next) throw std::runtime_error("the test peer did not send back " + marker);
    if (next->contains("marker") && (*next)["marker"] == marker) return before;
    before.push_back(std::move(*next));
  }
}

OriginPeerLock::OriginPeerLock() {
  const std::string_view origin = api_base_url();
  constexpr std::string_view prefix = "https://localhost:";
  if (extra_ca_file() != test_cert_dir() + "/ca.pem" || !origin.starts_with(prefix)) {
    reason_ = fmt::format("the build's server is {} (CA '{}'), not the test peer", origin,
                          extra_ca_file());
    return;
  }
  const auto port = static_cast<uint16_t>(std::stoul(std::string(origin.substr(prefix.size()))));
  const std::string lock_path = fmt::format("/tmp/velmar-test-peer-{}.lock", port);
  fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) throw std::runtime_error("cannot open " + lock_path);
  // Bounded: a stuck holder fails this test instead of hanging the run.
  for (int attempt = 0; attempt < 2400; ++attempt) {
    // flock belongs to the open file, so a second lock object in this same process waits as well.
    // 2400 tries 100 ms apart make the 240 s.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      port_ = port;
      return;
    }
    ::usleep(100'000);
  }
  throw std::runtime_error("the test peer's port stayed locked for 240 s: " + lock_path);
}

// Closing releases the lock but leaves the file for the next holder. Declare the lock before the
// peer, so that the peer is stopped first and the port is free by then.
OriginPeerLock::~OriginPeerLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace velmar::testing
