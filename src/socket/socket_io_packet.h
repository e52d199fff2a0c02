#pragma once
// The two text protocols spoken on the server's WebSocket: Engine.IO (version 4: open, close,
// ping, pong, message) and, inside its message packets, Socket.IO (version 5: connect, event,
// binary event, connect error). Pure functions only; the connection lives in socket_io_client.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmar::sio {

enum class EngineType : char { open = '0', close = '1', ping = '2', pong = '3', message = '4', upgrade = '5', noop = '6' };

struct EnginePacket {
  EngineType type;
  std::string_view data;  // after the type character
};

// None for an empty frame or an unknown type.
std::optional<EnginePacket> parse_engine_packet(std::string_view frame);

// What the open packet tells the client; defaults are those of the protocol.
struct OpenInfo {
  std::string sid;
  int64_t ping_interval_ms = 25000;
  int64_t ping_timeout_ms = 20000;
};
std::optional<OpenInfo> parse_open(std::string_view data);

enum class SocketType : int { connect = 0, disconnect = 1, event = 2, ack = 3, connect_error = 4, binary_event = 5, binary_ack = 6 };

struct SocketPacket {
  SocketType type;
  std::size_t attachments = 0;
  std::string nsp = "/";
  std::optional<uint64_t> ack_id;
  nlohmann::json data;  // discarded when the packet carries none
};

// None when the text is not a well-formed packet (bad type, counts, id or JSON).
std::optional<SocketPacket> parse_socket_packet(std::string_view text);

// JSON from the server, or none when it is not JSON or nested too deep.
std::optional<nlohmann::json> parse_json(std::string_view text);

// Compact JSON; bytes that are not UTF-8 become U+FFFD instead of throwing.
std::string compact_json(const nlohmann::json& value);

// Whole frames the client sends on namespace "/".
std::string connect_frame(const nlohmann::json& auth);        // 40{auth}
std::string event_frame(std::string_view event, const nlohmann::json& value);  // 42["event",value]
inline constexpr std::string_view kPongFrame = "3";

}  // namespace velmar::sio
