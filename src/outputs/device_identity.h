#pragma once
// The identity of a sound card output and of the players bound to it.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmar {

// The lower-cased name (Unicode rules of the root locale, whatever the process locale) with
// spaces, slashes and backslashes turned into hyphens, joined with the channel count and the
// sample rate: "headphones__2ch__48000hz".
std::string device_key(std::string_view name, uint16_t channels, uint32_t sample_rate);

// Five digits from the key: XXH3-64 (seed 0) modulo 90000, plus 10000.
int64_t output_id(std::string_view device_key);

// 1 for exactly "L", 2 for exactly "R", 0 for anything else.
int channel_digit(std::string_view channel_mode);

// The output id's digits followed by the channel digit, read as a number; 0 when that does not
// fit a signed 64-bit number.
int64_t player_id(int64_t output_id, std::string_view channel_mode);

}  // namespace velmar
