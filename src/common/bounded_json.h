#pragma once
// JSON text from outside the process (the server's answers and packets, the screens' calls) is
// parsed with a bound on its nesting: the parser itself keeps a stack of its own, but writing a
// value out, copying it and the record readers recurse once per level, and a few megabytes of
// brackets would overflow the thread's stack there.

#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/result.h"

namespace velmar {

// Deep enough for every message of the program (the settings document needs six levels).
inline constexpr int kMaxJsonNesting = 128;

// The value, or why it was refused: not JSON text, or nested deeper than max_depth levels.
inline Result<nlohmann::json> parse_bounded_json(std::string_view text, int max_depth = kMaxJsonNesting) {
  bool too_deep = false;
  auto parsed = nlohmann::json::parse(
      text.begin(), text.end(),
      [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > max_depth) too_deep = true;
        return !too_deep;
      },
      false);
  if (too_deep) return fail(fmt::format("nested deeper than {} levels", max_depth));
  if (parsed.is_discarded()) return fail("not JSON text");
  return parsed;
}

}  // namespace velmar
