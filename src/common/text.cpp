/*
 * Trims, lower-cases, checks and repairs UTF-8 text with ICU. The trimming walks code points
 * inward from each end and hands back byte counts, so the trimmed view is cut between code points
 * and still points into the caller's buffer. The check and the repair share one forward decoding
 * loop, in which a negative code point marks an ill-formed sequence.
 */
#include "common/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace velmar {

namespace {

// Length in bytes of the white-space run at the front of text.
size_t leading_whitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  while (offset < length) {
    int32_t next = offset;
    UChar32 code_point;
    // U8_NEXT moves `next` past the code point; offset follows only when it was white space, so on
    // a break it still marks the end of the run.
    U8_NEXT(bytes, next, length, code_point);
    if (code_point < 0 || !u_isUWhiteSpace(code_point)) break;
    offset = next;
  }
  return static_cast<size_t>(offset);
}

size_t trailing_whitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t end = static_cast<int32_t>(text.size());
  while (end > 0) {
    int32_t previous = end;
    UChar32 code_point;
    // For "a" followed by a no-break space (3 bytes), end goes from 3 to 1 and the result is 2.
    U8_PREV(bytes, 0, previous, code_point);
    if (code_point < 0 || !u_isUWhiteSpace(code_point)) break;
    end = previous;
  }
  return text.size() - static_cast<size_t>(end);
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  text.remove_prefix(leading_whitespace(text));
  // Measured on the view already shortened: an all-blank text is empty by now and gives 0, so its
  // bytes are not removed twice.
  text.remove_suffix(trailing_whitespace(text));
  return text;
}

std::string to_lower_unicode(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  return lowered;
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  while (offset < length) {
    UChar32 code_point;
    U8_NEXT(bytes, offset, length, code_point);
    if (code_point < 0) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  int32_t offset = 0;
  while (offset < length) {
    const int32_t start = offset;
    UChar32 code_point;
    U8_NEXT(bytes, offset, length, code_point);
    if (code_point < 0) {
      // One stray byte becomes three, so the result can outgrow the reserved size.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(offset - start)));
    }
  }
  return out;
}

}  // namespace velmar
