#pragma once
// The Node test peer (tests/peers/server) as a child process: an HTTPS server on 127.0.0.1 that
// reports every request it receives and answers by path. Stopped when the fixture ends.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

namespace velmar::testing {

// Certificates made by the build for the peer: "server" (localhost, from the CA that test builds
// trust), "wrong-host" (another name, same CA) and "untrusted" (localhost, unknown CA).
std::string test_cert_dir();

class TestPeer {
 public:
  // Starts the peer on the port (0: any free one) with the named certificate; with hang_all it
  // answers no request. extra_args go to peer.mjs as they are (e.g. "--ping-interval", "1000").
  explicit TestPeer(std::string_view cert = "server", uint16_t port = 0, bool hang_all = false,
                    std::vector<std::string> extra_args = {});
  ~TestPeer();
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  uint16_t port() const { return port_; }
  // https://localhost:<port><path>
  std::string url(std::string_view path) const;

  // The next request received, as {"method","url","contentType","body"}; none after the time.
  // Socket.IO lines are not requests: they stay for take_socket.
  std::optional<nlohmann::json> next_request(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Whether a request (not a Socket.IO line) arrives within the time.
  bool received_within(std::chrono::milliseconds wait);
  // The requests received before a marker sent now through the peer's standard input came back:
  // for checks that nothing was sent, since whatever the client had sent is reported by then.
  // Throws when the marker does not come back.
  std::vector<nlohmann::json> requests_before_marker(
      std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // The first line, in arrival order, that matches; it is taken out, the others stay. None
  // after the time.
  std::optional<nlohmann::json> take(const std::function<bool(const nlohmann::json&)>& matches,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The next Socket.IO line of the kind ("connect", "event", "disconnect") from the device with
  // this device_uid; other programs may reach the shared port too.
  std::optional<nlohmann::json> take_socket(std::string_view kind, std::string_view uid,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Whether a line that matches arrives within the time (it is left in place).
  bool seen_within(const std::function<bool(const nlohmann::json&)>& matches, std::chrono::milliseconds wait);
  // Writes one command line to the peer (see peer.mjs).
  void send(const nlohmann::json& command);

 private:
  void read_lines();
  void stop();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  uint16_t port_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<nlohmann::json> lines_;
  bool ended_ = false;
  int markers_ = 0;
};

// The peer on the build's own server origin (https://localhost:PORT), so that the program's
// reports reach it. Only one such peer runs on the machine at a time: the port is shared with
// other builds, so this waits for a lock file first. Skips the test (returns none and sets the
// reason) when the build was not configured with the test server.
class OriginPeerLock {
 public:
  OriginPeerLock();
  ~OriginPeerLock();
  OriginPeerLock(const OriginPeerLock&) = delete;
  OriginPeerLock& operator=(const OriginPeerLock&) = delete;

  // The origin's port, or none with the reason why the origin is not the test peer's.
  std::optional<uint16_t> port() const { return port_; }
  const std::string& reason() const { return reason_; }

 private:
  int fd_ = -1;
  std::optional<uint16_t> port_;
  std::string reason_;
};

}  // namespace velmar::testing
