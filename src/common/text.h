#pragma once
// Text helpers that follow Unicode rules, never the process locale.

#include <string>
#include <string_view>

namespace velmar {

// Removes Unicode white space (the White_Space property: blanks, tabs, line ends, no-break
// spaces, ...) from both ends. Invalid UTF-8 at an end is not white space and stays.
std::string_view trim_unicode_whitespace(std::string_view text);

// Empty or only Unicode white space.
inline bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

// Full Unicode lower-casing in the root locale (a Turkish process locale does not turn I into ı).
// Invalid UTF-8 sequences become U+FFFD.
std::string to_lower_unicode(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed UTF-8 sequence (its maximal part) replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace velmar
