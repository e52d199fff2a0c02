/*
 * Creates, binds and connects a throwaway datagram socket, then asks it for its own address and
 * turns that into text. The order matters, since only the connect settles the address; the first
 * step that fails ends the lookup with no value.
 */
#include "common/local_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmar {

std::optional<std::string> local_ipv4_toward(const std::string& destination, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // Closes the descriptor on each later return, early or not.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  // inet_pton returns 1 only for a well-formed address, so a host name ends here without a lookup.
  if (::inet_pton(AF_INET, destination.c_str(), &target.sin_addr) != 1) return std::nullopt;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    return std::nullopt;
  }

  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
  return std::string(text);
}

}  // namespace velmar
