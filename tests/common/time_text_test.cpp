/*
 * Checks how UTC time points are written as text, with a fraction of three, six or nine digits
 * when there is one. Fixed times are compared with their exact text, the current time only by its
 * shape.
 */
#include "common/time_text.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using namespace std::chrono;

TEST(UtcTimeText, FractionOnlyWhenNotZeroAndAsShortAsExact) {
  const sys_days day = 2026y / March / 1;
  const auto base = time_point_cast<system_clock::duration>(day + 8h + 15min);
  struct Case {
    nanoseconds offset;
    const char* text;
  };
  // Digits come in groups of three: 120us is not a whole number of milliseconds, so it takes six
  // digits, .000120.
  const Case cases[] = {
      {0ns, "2026-03-01T08:15:00+00:00"},
      {250ms, "2026-03-01T08:15:00.250+00:00"},
      {1ms, "2026-03-01T08:15:00.001+00:00"},
      {120us, "2026-03-01T08:15:00.000120+00:00"},
      {123456us, "2026-03-01T08:15:00.123456+00:00"},
      {7ns, "2026-03-01T08:15:00.000000007+00:00"},
      {999999999ns, "2026-03-01T08:15:00.999999999+00:00"},
      {59s + 500ms, "2026-03-01T08:15:59.500+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utc_time_text(base + duration_cast<system_clock::duration>(c.offset)), c.text);
  }
}

TEST(UtcTimeText, CalendarEdges) {
  EXPECT_EQ(utc_time_text(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
  const sys_days leap = 2024y / February / 29;
  // Here -250ms lies in the second that starts at -1s, 750ms after it, hence 23:59:59.750.
  EXPECT_EQ(utc_time_text(leap + 23h + 59min + 59s), "2024-02-29T23:59:59+00:00");
  // Before 1970 the fraction still counts forward from the whole second.
  EXPECT_EQ(utc_time_text(system_clock::time_point{} - 250ms), "1969-12-31T23:59:59.750+00:00");
}

TEST(UtcTimeText, NowHasTheShape) {
  const std::string now = utc_now_text();
  // 19 characters of date and time plus 6 of offset make 25; a fraction only adds to that, so the
  // offset is read from the end.
  ASSERT_GE(now.size(), 25u);
  EXPECT_EQ(now.substr(now.size() - 6), "+00:00");
  EXPECT_EQ(now[10], 'T');
}

}  // namespace
}  // namespace velmar
