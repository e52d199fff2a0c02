#include "common/log.h"

#include <poll.h>
#include <sys/uio.h>

#include <cerrno>
#include <csignal>

namespace velmar {

namespace log_detail {

namespace {

enum class Written { some, cannot_wait, unsupported };

// A write that returns instead of waiting, where the descriptor supports it (pipes, sockets):
// unlike O_NONBLOCK it changes nothing for the other holders of the descriptor.
Written write_without_waiting(int fd, const char*& data, std::size_t& size) noexcept {
  for (;;) {
    iovec part{const_cast<char*>(data), size};
    const ssize_t written = ::pwritev2(fd, &part, 1, -1, RWF_NOWAIT);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      return Written::some;
    }
    if (written == 0) return Written::cannot_wait;
    if (errno == EINTR) continue;
    if (errno == EOPNOTSUPP || errno == EINVAL) return Written::unsupported;
    return Written::cannot_wait;  // EAGAIN on a full pipe, EPIPE, ENOSPC, EBADF...
  }
}

// Regular files and devices such as /dev/full never wait for a reader; a terminal can (a stopped
// one), so it is asked first and skipped when it cannot take output now. (A line longer than the
// terminal's free room could still wait for the rest; terminals serve people, not the shop.)
bool write_if_ready(int fd, const char*& data, std::size_t& size) noexcept {
  for (;;) {
    pollfd target{fd, POLLOUT, 0};
    const int ready = ::poll(&target, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 1 || (target.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
        (target.revents & POLLOUT) == 0) {
      return false;
    }
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
    return true;
  }
}

}  // namespace

void write_now(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    switch (write_without_waiting(fd, data, size)) {
      case Written::some:
        break;
      case Written::cannot_wait:
        return;
      case Written::unsupported:
        if (!write_if_ready(fd, data, size)) return;
        break;
    }
  }
}

}  // namespace log_detail

void ignore_broken_pipes() noexcept { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace velmar
