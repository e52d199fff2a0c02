/*
 * Derives numbers from a device's properties in a chain: name, channel count and rate make a key,
 * the key's hash makes the output id, and that id with a channel digit makes the player id.
 * Nothing is stored, so equal properties give equal ids on every scan.
 */
#include "outputs/device_identity.h"

#include <fmt/format.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <xxhash.h>

#include <charconv>

namespace velmar {

namespace {

// Full Unicode lower case in the root locale: a Turkish process locale must not turn I into ı.
std::string lower_case(std::string_view text) {
  std::string lowered;
  icu::StringByteSink<std::string> sink(&lowered, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            sink, nullptr, status);
  // A failed conversion keeps the name's own case, so a key is still made.
  if (U_FAILURE(status)) return std::string(text);
  return lowered;
}

}  // namespace

std::string device_key(std::string_view name, uint16_t channels, uint32_t sample_rate) {
  std::string key = lower_case(name);
  for (char& c : key) {
    if (c == ' ' || c == '/' || c == '\\') c = '-';
  }
  return fmt::format("{}__{}ch__{}hz", key, channels, sample_rate);
}

int64_t output_id(std::string_view device_key) {
  XXH64_hash_t hash = XXH3_64bits(device_key.data(), device_key.size());
  // The remainder runs from 0 to 89999, so the id lies between 10000 and 99999; different keys can
  // share one.
  return static_cast<int64_t>(hash % 90000 + 10000);
}

int channel_digit(std::string_view channel_mode) {
  if (channel_mode == "L") return 1;
  if (channel_mode == "R") return 2;
  return 0;
}

int64_t player_id(int64_t output_id, std::string_view channel_mode) {
  // Output 12345 with "R" gives the text 123452.
  std::string text = fmt::format("{}{}", output_id, channel_digit(channel_mode));
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace velmar
