#include <gtest/gtest.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <clocale>
#include <cwctype>

#include "outputs/device_identity.h"

namespace velmar {
namespace {

TEST(DeviceIdentity, DeviceKeyLowerCasesAndHyphenates) {
  struct Case {
    const char* name;
    uint16_t channels;
    uint32_t rate;
    const char* key;
  };
  const Case cases[] = {
      {"Headphones", 2, 48000, "headphones__2ch__48000hz"},
      {"USB Audio/Left\\Main", 2, 44100, "usb-audio-left-main__2ch__44100hz"},
      {"default", 2, 48000, "default__2ch__48000hz"},
      // Only U+0020 turns into a hyphen; tabs and no-break spaces stay.
      {"a\tb\xC2\xA0" "c", 1, 8000, "a\tb\xC2\xA0" "c__1ch__8000hz"},
      {"", 6, 192000, "__6ch__192000hz"},
      // Full Unicode lower case: Ä, Σ at a word's end, İ with its dot kept as a combining mark.
      {"ÄSTHETIK ΟΔΟΣ", 2, 48000, "ästhetik-οδος__2ch__48000hz"},
      {"İ", 2, 48000, "i\xCC\x87__2ch__48000hz"},
  };
  for (const auto& c : cases) EXPECT_EQ(device_key(c.name, c.channels, c.rate), c.key) << c.name;
}

TEST(DeviceIdentity, DeviceKeyIgnoresATurkishLocale) {
  // The process and ICU defaults in Turkish would lower I to ı.
  ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr) << "the set-up generates tr_TR.UTF-8";
  ASSERT_EQ(std::towlower(L'I'), L'\u0131');
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::string lowered;
  icu::UnicodeString::fromUTF8("I").toLower().toUTF8String(lowered);
  ASSERT_EQ(lowered, "\u0131");  // ICU's default lowers the Turkish way too
  EXPECT_EQ(device_key("HDMI IŞIK", 2, 48000), "hdmi-işik__2ch__48000hz");
  EXPECT_EQ(output_id("hdmi-işik__2ch__48000hz"), output_id(device_key("HDMI IŞIK", 2, 48000)));
}

TEST(DeviceIdentity, OutputIdIsFiveDigitsOfTheKeysHash) {
  EXPECT_EQ(output_id("headphones__2ch__48000hz"), 84211);
  EXPECT_EQ(output_id("default__2ch__48000hz"), 43294);
  for (const char* key : {"", "x", "usb-audio-left-main__2ch__44100hz"}) {
    EXPECT_GE(output_id(key), 10000);
    EXPECT_LE(output_id(key), 99999);
  }
}

TEST(DeviceIdentity, PlayerIdAppendsTheChannelDigit) {
  struct Case {
    int64_t output;
    const char* mode;
    int64_t player;
  };
  const Case cases[] = {
      {84211, "L", 842111},
      {84211, "R", 842112},
      {84211, "LR", 842110},
      {84211, "l", 842110},
      {84211, " L", 842110},
      {84211, "", 842110},
      {43294, "R", 432942},
      {922337203685477580, "L", 9223372036854775801},
      {922337203685477581, "L", 0},
      {9223372036854775807, "R", 0},
      {-5, "L", -51},
  };
  for (const auto& c : cases) EXPECT_EQ(player_id(c.output, c.mode), c.player) << c.output << c.mode;
  EXPECT_EQ(channel_digit("L"), 1);
  EXPECT_EQ(channel_digit("R"), 2);
  EXPECT_EQ(channel_digit("R "), 0);
}

}  // namespace
}  // namespace velmar
