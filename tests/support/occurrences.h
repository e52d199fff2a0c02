#pragma once
// Counting a program's lines in what a test captured of its output.

#include <cstddef>
#include <string_view>

namespace velmar::testing {

// How many times `part` occurs in `text`, without overlaps.
inline std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace velmar::testing
