/*
 * Checks the two text layers of the socket protocol, where an outer Engine.IO frame carries an
 * inner Socket.IO packet. Incoming text passes first through the frame parser, whose message data
 * is what the packet parser accepts; the open frame's data yields the heartbeat times instead.
 * Outgoing frames are built with both type digits in one step. Input that cannot be parsed gives
 * an empty optional rather than an exception.
 */
#include "socket/socket_io_packet.h"

#include <gtest/gtest.h>

namespace velmar::sio {
namespace {

// The first character selects the type and the rest is handed on untouched: "42[\"a\"]" is a
// message whose data "2[\"a\"]" still begins with the inner packet's type digit.
TEST(EnginePacket, TypeAndDataOfEachFrame) {
  struct Case {
    std::string_view frame;
    std::optional<EngineType> type;
    std::string_view data;
  };
  const Case cases[] = {
      {"0{\"sid\":\"x\"}", EngineType::open, "{\"sid\":\"x\"}"},
      {"2", EngineType::ping, ""},
      {"42[\"a\"]", EngineType::message, "2[\"a\"]"},
      {"1", EngineType::close, ""},
      {"", std::nullopt, ""},
      {"9", std::nullopt, ""},
      {"x2", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    const auto packet = parse_engine_packet(c.frame);
    ASSERT_EQ(packet.has_value(), c.type.has_value());
    if (!packet) continue;
    EXPECT_EQ(packet->type, *c.type);
    EXPECT_EQ(packet->data, c.data);
  }
}

// A missing or wrongly typed interval falls back to its default instead of spoiling the handshake,
// so "soon" reads as 25000. Text that is not a JSON object is refused, even when it is valid JSON
// like "[1]".
TEST(EnginePacket, OpenGivesTheHeartbeatAndKeepsDefaultsForWhatIsMissing) {
  const auto info = parse_open(R"({"sid":"abc","upgrades":[],"pingInterval":1000,"pingTimeout":500,"maxPayload":1000000})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->sid, "abc");
  EXPECT_EQ(info->ping_interval_ms, 1000);
  EXPECT_EQ(info->ping_timeout_ms, 500);

  const auto defaults = parse_open(R"({"sid":"abc","pingInterval":"soon"})");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->ping_interval_ms, 25000);
  EXPECT_EQ(defaults->ping_timeout_ms, 20000);

  EXPECT_FALSE(parse_open("not json"));
  EXPECT_FALSE(parse_open("[1]"));
}

// The parts come in a fixed order, and all but the type may be absent. "52-7[...]" is type 5, two
// attachments up to the dash, ack id 7, then data. In "212[...]" the type takes just the first
// digit, leaving 12 as the ack id.
TEST(SocketPacket, ReadsTypeAttachmentsNamespaceAckIdAndData) {
  struct Case {
    std::string_view text;
    SocketType type;
    size_t attachments;
    std::string nsp;
    std::optional<uint64_t> ack_id;
    std::string data;  // compact JSON, or "-" for none
  };
  const Case cases[] = {
      {"0{\"sid\":\"s1\"}", SocketType::connect, 0, "/", std::nullopt, R"({"sid":"s1"})"},
      {"2[\"device:command\",{\"a\":1}]", SocketType::event, 0, "/", std::nullopt, R"(["device:command",{"a":1}])"},
      {"212[\"command\",\"x\"]", SocketType::event, 0, "/", 12, R"(["command","x"])"},
      {"51-[\"device:command\",{\"_placeholder\":true,\"num\":0}]", SocketType::binary_event, 1, "/", std::nullopt,
       R"(["device:command",{"_placeholder":true,"num":0}])"},
      {"52-7[\"e\",{\"_placeholder\":true,\"num\":0},{\"_placeholder\":true,\"num\":1}]", SocketType::binary_event, 2,
       "/", 7, R"(["e",{"_placeholder":true,"num":0},{"_placeholder":true,"num":1}])"},
      {"2/admin,3[\"e\"]", SocketType::event, 0, "/admin", 3, R"(["e"])"},
      {"4{\"message\":\"no\"}", SocketType::connect_error, 0, "/", std::nullopt, R"({"message":"no"})"},
      {"1", SocketType::disconnect, 0, "/", std::nullopt, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto packet = parse_socket_packet(c.text);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->type, c.type);
    EXPECT_EQ(packet->attachments, c.attachments);
    EXPECT_EQ(packet->nsp, c.nsp);
    EXPECT_EQ(packet->ack_id, c.ack_id);
    // A discarded JSON value marks a packet without data, which keeps it distinct from one
    // carrying null.
    EXPECT_EQ(packet->data.is_discarded() ? "-" : packet->data.dump(), c.data);
  }
}

// A binary event needs a numeric count ended by a dash, so "51[\"a\"]" fails. The long digit runs
// exceed 64 bits and must be refused, not wrapped. 2000 attachments would fit the type and are
// refused all the same.
TEST(SocketPacket, MalformedPacketsAreRefused) {
  for (const std::string_view text : {"", "7[]", "2[\"a\"", "5[\"a\"]", "5x-[\"a\"]", "51[\"a\"]",
                                      "599999999999999999999999-[]", "52000-[]", "299999999999999999999999[\"a\"]"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_socket_packet(text));
  }
  // The brackets balance, so this is well-formed JSON 500 levels deep, and it must still be
  // refused.
  const std::string deep = "2" + std::string(500, '[') + std::string(500, ']');
  EXPECT_FALSE(parse_socket_packet(deep));
}

TEST(SocketPacket, FramesTheClientSends) {
  // The 4 marks an Engine.IO message and the 0 a Socket.IO connect; an event has 2 in second place
  // and wraps its name and value in an array. Keys are sorted and blanks inside values are kept.
  EXPECT_EQ(connect_frame({{"device_uid", " u "}, {"branch_name", "Şube"}}), R"(40{"branch_name":"Şube","device_uid":" u "})");
  EXPECT_EQ(event_frame("device:commandResponse", {{"b", 1}, {"a", nullptr}}),
            R"(42["device:commandResponse",{"a":null,"b":1}])");
  // Bytes that are not UTF-8 are replaced rather than ending the emission with an exception.
  EXPECT_EQ(event_frame("e", std::string("a\xff")), "42[\"e\",\"a\xEF\xBF\xBD\"]");
}

}  // namespace
}  // namespace velmar::sio
