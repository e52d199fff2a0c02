// What the bridge takes from a page before any command sees it: one JSON object, bounded in size
// and nesting like the remote link's packets, and a clear refusal for anything else.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/bounded_json.h"
#include "shell/bridge.h"

namespace velmar::shell {
namespace {

using nlohmann::json;

// An invoke whose args hold `levels` arrays inside each other, the innermost holding 1.
std::string invoke_with_nesting(std::size_t levels) {
  return R"({"kind":"invoke","command":"get_player_progress","args":{"appRegionAndPlayerId":)" +
         std::string(levels, '[') + "1" + std::string(levels, ']') + "}}";
}

TEST(BridgeMessage, TakesOneObjectAndRefusesEverythingElseWithAReason) {
  const auto call = read_bridge_message(R"({"kind":"invoke","command":"stop_player","args":{"x":1}})");
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ((*call)["command"], "stop_player");

  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "malformed bridge message: not JSON text"},
      {"{\"kind\":", "malformed bridge message: not JSON text"},
      {"[]", "malformed bridge message: not a JSON object"},
      {"\"invoke\"", "malformed bridge message: not a JSON object"},
      {"{} {}", "malformed bridge message: not JSON text"},
      // A page's script cannot send invalid UTF-8, but a lone surrogate written as an escape is
      // valid JSON syntax for a script and no text for the program.
      {R"({"kind":"invoke","command":"\ud800"})", "malformed bridge message: not JSON text"},
      {"{\"kind\":\"invoke\",\"command\":\"\xff\xfe\"}", "malformed bridge message: not JSON text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto refused = read_bridge_message(c.text);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), c.error);
  }
}

// The same limit as the remote link's packets: one helper for both.
TEST(BridgeMessage, NestingIsBoundedLikeTheRemoteLinksPackets) {
  // The object itself is level 1 and args level 2, so the remote link's limit leaves this many
  // arrays inside the id.
  const std::size_t allowed = static_cast<std::size_t>(kMaxJsonNesting) - 2;
  EXPECT_TRUE(read_bridge_message(invoke_with_nesting(allowed)).ok());
  const auto deeper = read_bridge_message(invoke_with_nesting(allowed + 1));
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error(), "malformed bridge message: nested deeper than 128 levels");

  // Far deeper than any stack could follow, and unbalanced: refused without recursing.
  for (const std::string& text : {invoke_with_nesting(500000), std::string(2000000, '[')}) {
    const auto refused = read_bridge_message(text);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("malformed bridge message: ", 0), 0u) << refused.error();
  }
}

TEST(BridgeMessage, SizeIsBounded) {
  const std::string head = R"({"kind":"invoke","command":"remove_black_list_item","args":{"fileName":")";
  const std::string tail = "\"}}";
  const std::string largest = head + std::string(kMaxBridgeMessageBytes - head.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(largest.size(), kMaxBridgeMessageBytes);
  const auto taken = read_bridge_message(largest);
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_EQ((*taken)["args"]["fileName"].get<std::string>().size(), largest.size() - head.size() - tail.size());

  const std::string larger = head + std::string(kMaxBridgeMessageBytes, 'a') + tail;
  const auto refused = read_bridge_message(larger);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "malformed bridge message: larger than 16777216 bytes");
}

}  // namespace
}  // namespace velmar::shell
