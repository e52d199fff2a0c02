#pragma once
// The local IPv4 address that the routing table picks for a destination.

#include <cstdint>
#include <optional>
#include <string>

namespace velmar {

// Connects a UDP socket (which sends nothing) to the dotted-decimal destination and reads the
// address the system bound it to. None when the socket, the connect or the read fails.
std::optional<std::string> local_ipv4_toward(const std::string& destination, uint16_t port);

}  // namespace velmar
