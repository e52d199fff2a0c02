/*
 * Parses received WebSocket text into packets and builds the text frames to send, keeping no state
 * between calls. A frame is peeled from the front: parse_engine_packet takes the type character,
 * and what follows suits parse_open or parse_socket_packet. Malformed input gives an empty
 * optional, and received JSON is read through parse_json so that one set of bounds applies.
 */
#include "socket/socket_io_packet.h"

#include <charconv>
#include <utility>

#include "common/bounded_json.h"

namespace velmar::sio {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the run of digits at the front of text; none when there is none or it overflows.
std::optional<uint64_t> take_number(std::string_view& text) {
  std::size_t end = 0;
  while (end < text.size() && is_digit(text[end])) ++end;
  if (end == 0) return std::nullopt;
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + end, value);
  // 18446744073709551616 is one past the uint64_t maximum and ends here, with text not yet
  // advanced.
  if (ec != std::errc()) return std::nullopt;
  text.remove_prefix(end);
  return value;
}

}  // namespace

std::optional<EnginePacket> parse_engine_packet(std::string_view frame) {
  if (frame.empty() || frame[0] < '0' || frame[0] > '6') return std::nullopt;
  // EngineType's values are the characters themselves, so no '0' is subtracted. The data is a view
  // into frame, which must outlive the packet.
  return EnginePacket{static_cast<EngineType>(frame[0]), frame.substr(1)};
}

std::optional<OpenInfo> parse_open(std::string_view data) {
  auto value = parse_json(data);
  if (!value || !value->is_object()) return std::nullopt;
  OpenInfo info;
  if (auto sid = value->find("sid"); sid != value->end() && sid->is_string()) info.sid = *sid;
  // A negative, fractional or non-numeric interval is ignored and the default stays.
  if (auto interval = value->find("pingInterval"); interval != value->end() && interval->is_number_unsigned()) {
    info.ping_interval_ms = interval->get<int64_t>();
  }
  if (auto timeout = value->find("pingTimeout"); timeout != value->end() && timeout->is_number_unsigned()) {
    info.ping_timeout_ms = timeout->get<int64_t>();
  }
  return info;
}

std::optional<nlohmann::json> parse_json(std::string_view text) {
  auto parsed = parse_bounded_json(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

std::optional<SocketPacket> parse_socket_packet(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '6') return std::nullopt;
  SocketPacket packet;
  packet.type = static_cast<SocketType>(text[0] - '0');
  text.remove_prefix(1);

  // The optional parts are consumed in wire order: 51-/a,7["x"] gives one attachment, namespace
  // /a, id 7, then the JSON.
  if (packet.type == SocketType::binary_event || packet.type == SocketType::binary_ack) {
    const auto count = take_number(text);
    if (!count || text.empty() || text[0] != '-') return std::nullopt;
    // A count larger than any frame could carry is a broken packet, not a reason to wait.
    if (*count > 1000) return std::nullopt;
    packet.attachments = static_cast<std::size_t>(*count);
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '/') {
    const auto comma = text.find(',');
    // Without a comma, find returns npos and substr takes the whole rest as the namespace.
    packet.nsp = std::string(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  // Leading digits are always taken as the id, so 27 is an event with id 7 and no data.
  if (!text.empty() && is_digit(text[0])) {
    packet.ack_id = take_number(text);
    if (!packet.ack_id) return std::nullopt;
  }
  if (text.empty()) {
    // Discarded, unlike null, stays distinct from a payload that is literally null.
    packet.data = nlohmann::json(nlohmann::json::value_t::discarded);
    return packet;
  }
  auto data = parse_json(text);
  if (!data) return std::nullopt;
  packet.data = std::move(*data);
  return packet;
}

std::string compact_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string connect_frame(const nlohmann::json& auth) { return "40" + compact_json(auth); }

std::string event_frame(std::string_view event, const nlohmann::json& value) {
  // An array value stays one argument: [1,2] for event a gives 42["a",[1,2]].
  return "42" + compact_json(nlohmann::json::array({std::string(event), value}));
}

}  // namespace velmar::sio
