#include "commands/command_args.h"

#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace velmar {

namespace {

// Deeper values are not written out in a message: writing recurses once per level, and a call
// need not come through the bridge, which bounds the nesting of what it parses.
constexpr std::size_t kMaxShownDepth = 64;

// Whether the value nests no deeper than limit levels. Walks with a stack of its own, not the
// thread's.
bool nests_within(const nlohmann::json& value, std::size_t limit) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth > limit) return false;
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return true;
}

// A short picture of the refused value for the message: its JSON text, cut when long.
std::string describe(const nlohmann::json& value) {
  if (!nests_within(value, kMaxShownDepth)) {
    return fmt::format("{} nested deeper than {} levels", value.type_name(), kMaxShownDepth);
  }
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return fmt::format("{} {}", value.type_name(), text);
}

}  // namespace

Result<int64_t> read_player_id_arg(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(number);
    }
  }
  return fail(fmt::format("expected a signed 64-bit integer, found {}", describe(value)));
}

Result<uint8_t> read_volume_level_arg(const nlohmann::json& value) {
  if (value.is_number_unsigned() && value.get<uint64_t>() <= 255) {
    return static_cast<uint8_t>(value.get<uint64_t>());
  }
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<int64_t>() >= 0 &&
      value.get<int64_t>() <= 255) {
    return static_cast<uint8_t>(value.get<int64_t>());
  }
  return fail(fmt::format("expected an integer from 0 to 255, found {}", describe(value)));
}

Result<std::string> read_text_arg(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return fail(fmt::format("expected a string, found {}", describe(value)));
}

}  // namespace velmar
