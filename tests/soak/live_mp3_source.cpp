/*
 * A constructor binds a loopback socket and starts one thread, which accepts, reads and sends for
 * every listener through non-blocking sockets. Each pass waits briefly in poll, takes at most one
 * new connection, then brings each listener up to the byte count its connection time entitles it
 * to. The listener list belongs to that thread alone; the other threads see only the atomic
 * counters and the stop flag. The last function makes a tone that can serve as the looped bytes.
 */
#include "live_mp3_source.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/process.h"

namespace velmar::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A listener gets this much at once on connecting, as a radio server's burst, so that its
// ffmpeg starts at once; after that it gets the bytes as their time comes.
constexpr double kBurstSeconds = 1.0;
// There is no Content-Length, so under HTTP/1.0 the body runs until the connection closes, which
// lets the stream go on without end.
constexpr std::string_view kAnswer =
    "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nCache-Control: no-cache\r\n\r\n";

struct Listener {
  int fd = -1;
  Clock::time_point since;
  uint64_t sent = 0;  // of the stream, the answer's head not counted
  // Holds the part of the answer not yet sent; stream bytes wait until it is empty.
  std::string head{kAnswer};
};

}  // namespace

LiveMp3Source::LiveMp3Source(std::string bytes, double bytes_per_second)
    : bytes_(std::move(bytes)), bytes_per_second_(bytes_per_second) {
  // serve() takes offsets modulo the size, so an empty string would divide by zero.
  if (bytes_.empty()) throw std::runtime_error("live source without bytes");
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero, so the kernel picks a free one and getsockname reads it back for url().
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when the constructor throws, so the socket is closed here.
    if (listen_fd_ >= 0) ::close(listen_fd_);
    throw std::runtime_error("live source cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, since serve() uses the listening socket as soon as it runs.
  thread_ = std::thread([this] {
    try {
      serve();
    } catch (...) {
      // A failed source shows as players that stop receiving; nothing may escape the thread.
    }
  });
}

LiveMp3Source::~LiveMp3Source() {
  // The flag is seen once poll returns, after about 20 ms at most. The join comes before the close
  // because serve() still polls this descriptor.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
}

std::string LiveMp3Source::url() const { return fmt::format("http://127.0.0.1:{}/live", port_); }

void LiveMp3Source::serve() {
  std::vector<Listener> listeners;
  char discard[4096];
  while (!stopping_) {
    // The listening socket is always entry 0, so the search for a listener below starts at entry
    // 1. Room to write is not polled for; the timeout paces the sending.
    std::vector<pollfd> polled{{listen_fd_, POLLIN, 0}};
    for (const auto& listener : listeners) polled.push_back({listener.fd, POLLIN, 0});
    ::poll(polled.data(), polled.size(), 20);

    if (polled[0].revents & POLLIN) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        listeners.push_back({fd, Clock::now()});
        ++served_;
      }
    }
    const auto now = Clock::now();
    for (size_t i = 0; i < listeners.size();) {
      Listener& listener = listeners[i];
      bool gone = false;
      // The request is read and dropped; a read of nothing is the listener leaving.
      const auto seen = std::find_if(polled.begin() + 1, polled.end(),
                                     [&](const pollfd& entry) { return entry.fd == listener.fd; });
      // A listener accepted in this pass has no entry yet and is first read in the next one.
      if (seen != polled.end() && (seen->revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t got = ::recv(listener.fd, discard, sizeof discard, 0);
        gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
      }
      while (!gone && !listener.head.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        const ssize_t put = ::send(listener.fd, listener.head.data(), listener.head.size(), MSG_NOSIGNAL);
        if (put < 0) {
          // A full socket buffer is no failure: the rest stays in head for a later pass.
          gone = errno != EAGAIN && errno != EWOULDBLOCK;
          break;
        }
        listener.head.erase(0, static_cast<size_t>(put));
      }
      const double due_seconds = kBurstSeconds + std::chrono::duration<double>(now - listener.since).count();
      // The total owed since connecting, not a step per pass, so a late pass or a slow listener
      // loses no bytes. At 16000 bytes per second, 2.5 s after connecting, 3.5 * 16000 = 56000
      // bytes are due.
      const auto due = static_cast<uint64_t>(due_seconds * bytes_per_second_);
      while (!gone && listener.head.empty() && listener.sent < due) {
        // One send stops at the end of the bytes and the loop goes on from their start. With
        // 192000 bytes, 190000 sent and 195000 due, it sends 2000 from offset 190000, then 3000
        // from offset 0.
        const size_t offset = listener.sent % bytes_.size();
        const size_t length = std::min<uint64_t>(due - listener.sent, bytes_.size() - offset);
        const ssize_t put = ::send(listener.fd, bytes_.data() + offset, length, MSG_NOSIGNAL);
        if (put < 0) {
          gone = errno != EAGAIN && errno != EWOULDBLOCK;
          break;
        }
        listener.sent += static_cast<uint64_t>(put);
      }
      if (gone) {
        ::close(listener.fd);
        // The next listener moves into place i, so i must not advance.
        listeners.erase(listeners.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      ++i;
    }
    connected_ = listeners.size();
  }
  for (const auto& listener : listeners) ::close(listener.fd);
}

std::string constant_rate_mp3(double frequency, double seconds) {
  // Without a Xing frame or an ID3 tag at the front, the jump from the last byte back to the first
  // lands on sound again.
  auto bytes = run_capture_stdout(
      {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
       fmt::format("sine=frequency={}:sample_rate=44100:duration={}", frequency, seconds), "-ac", "2",
       "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3",
       "pipe:1"},
      4 << 20);
  if (!bytes.ok() || bytes->empty()) throw std::runtime_error("ffmpeg made no MP3");
  return std::move(*bytes);
}

}  // namespace velmar::testing
