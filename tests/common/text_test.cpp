#include "common/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <string>

namespace velmar {
namespace {

TEST(TrimUnicodeWhitespace, RemovesEveryKindOfWhiteSpaceAtTheEndsOnly) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\r\n a b \u00a0\u2003\u3000"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\u00a0"), "");
  EXPECT_EQ(trim_unicode_whitespace(""), "");
  // A stray byte at an end is not white space and stays.
  EXPECT_EQ(trim_unicode_whitespace(" \xff "), "\xff");
}

TEST(ToLowerUnicode, IgnoresTheProcessLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr) << "the set-up generates tr_TR.UTF-8";
  // The locale really lowers the Turkish way, so a locale-dependent lower-casing would show.
  ASSERT_EQ(std::towlower(L'I'), L'\u0131');
  EXPECT_EQ(to_lower_unicode("USB Audio IŞIK ÇÜĞ"), "usb audio işik çüğ");
  EXPECT_EQ(to_lower_unicode("İ"), "i\u0307");  // full mapping, not the Turkish one
  EXPECT_EQ(to_lower_unicode("A\xff"), "a\uFFFD");
}

TEST(IsValidUtf8, RejectsBrokenSequences) {
  EXPECT_TRUE(is_valid_utf8("şarkı.mp3"));
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_FALSE(is_valid_utf8("a\xff" "b"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // an encoded surrogate
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedPartOnce) {
  EXPECT_EQ(utf8_lossy("şarkı/ok.mp3"), "şarkı/ok.mp3");
  EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\uFFFDb");
  EXPECT_EQ(utf8_lossy("x\xe2\x82"), "x\uFFFD");                      // cut-off sequence: one
  EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");      // surrogate: one per byte
  EXPECT_EQ(utf8_lossy(""), "");
}

}  // namespace
}  // namespace velmar
