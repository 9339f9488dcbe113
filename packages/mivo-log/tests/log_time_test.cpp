/*
 * Checks the reading of RFC 3339 timestamps, the bounds that sessions are filtered by, the compact
 * stamps and the printing of durations. A parsed time carries two values, the UTC moment in
 * seconds and the day number of the date as written, and the tests check both because date bounds
 * use one and time bounds the other. parseTime also serves as the reference that LogStamp's values
 * are compared with.
 */
#include "log_stamp.h"
#include "log_time.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mivolog {
namespace FILE_LOCAL {

TEST(LogTimeTest, ReadsTheLogsTimestampsAndRfc3339) {
  struct Case {
    const char* text;
    bool ok;
    int64_t seconds;
    int64_t localDay;
  };
  const int64_t day20251112 = daysFromCivil(2025, 11, 12);
  // Expected seconds are the local time minus the offset: 17:05:40 at +08:00 is 09:05:40 UTC. With
  // 01:00 at +05:30 the result is 3600 - 19800 = -16200, so the moment falls on the previous UTC
  // day while localDay stays put. A leap second counts as the next midnight.
  const Case cases[] = {
      {"2025-11-12T17:05:40+08:00", true, day20251112 * 86400 + 9 * 3600 + 5 * 60 + 40,
       day20251112},
      {"2025-11-12T09:05:40Z", true, day20251112 * 86400 + 9 * 3600 + 5 * 60 + 40, day20251112},
      {"2025-11-12t09:05:40z", true, day20251112 * 86400 + 9 * 3600 + 5 * 60 + 40, day20251112},
      {"2025-11-12 09:05:40.250Z", true, day20251112 * 86400 + 9 * 3600 + 5 * 60 + 40, day20251112},
      // The local date is the one written, whatever the UTC date.
      {"2025-11-12T01:00:00+05:30", true, day20251112 * 86400 + 3600 - 330 * 60, day20251112},
      {"2025-11-11T23:00:00-02:00", true, day20251112 * 86400 + 3600, day20251112 - 1},
      {"2024-02-29T00:00:00Z", true, daysFromCivil(2024, 2, 29) * 86400,
       daysFromCivil(2024, 2, 29)},
      {"1970-01-01T00:00:00Z", true, 0, 0},
      {"2016-12-31T23:59:60Z", true, daysFromCivil(2017, 1, 1) * 86400,
       daysFromCivil(2016, 12, 31)},
      {"2025-02-29T00:00:00Z", false, 0, 0}, // not a leap year
      {"1900-02-29T00:00:00Z", false, 0, 0},
      {"2025-13-01T00:00:00Z", false, 0, 0},
      {"2025-04-31T00:00:00Z", false, 0, 0},
      {"2025-11-12T24:00:00Z", false, 0, 0},
      {"2025-11-12T10:60:00Z", false, 0, 0},
      {"2025-11-12T10:00:00", false, 0, 0},      // no offset
      {"2025-11-12T10:00:00+0800", false, 0, 0}, // offset without colon
      {"2025-11-12T10:00:00+24:00", false, 0, 0},
      {"2025-11-12T10:00:00.Z", false, 0, 0}, // empty fraction
      {"2025-11-12T10:00:00Z ", false, 0, 0}, // trailing text
      {"2025-11-12", false, 0, 0},
      {"25-11-12T10:00:00Z", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::optional<WrittenTime> time = parseTime(c.text);
    EXPECT_EQ(time.has_value(), c.ok) << c.text;
    // The expectation above does not stop the test, so this guard keeps an empty optional from
    // being dereferenced.
    if (time && c.ok) {
      EXPECT_EQ(time->seconds, c.seconds) << c.text;
      EXPECT_EQ(time->localDay, c.localDay) << c.text;
    }
  }
}

TEST(LogTimeTest, DaysFromCivilAcrossEras) {
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(daysFromCivil(1969, 12, 31), -1);
  EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
  EXPECT_EQ(daysFromCivil(2038, 1, 19), 24855);
  // The 370 years of 365 days make 135050, and 90 leap days fall among them, since 1700, 1800 and
  // 1900 have none: 135140.
  EXPECT_EQ(daysFromCivil(1600, 1, 1), -135140);
}

TEST(LogTimeTest, BoundsAreDatesOrTimesAndFractionsRoundInwards) {
  const std::optional<TimeBound> date = parseBound("2025-11-12", true);
  ASSERT_TRUE(date);
  EXPECT_TRUE(date->isDate);
  EXPECT_EQ(date->value, daysFromCivil(2025, 11, 12));
  const int64_t noon = daysFromCivil(2025, 11, 12) * 86400 + 12 * 3600;
  EXPECT_EQ(parseBound("2025-11-12T12:00:00Z", true)->value, noon);
  // With true the bound is a lower one and a fraction rounds up; with false it is an upper one and
  // the fraction is dropped. Whole-second times then compare correctly, and a zero fraction moves
  // neither.
  EXPECT_EQ(parseBound("2025-11-12T12:00:00.5Z", true)->value, noon + 1);
  EXPECT_EQ(parseBound("2025-11-12T12:00:00.5Z", false)->value, noon);
  EXPECT_EQ(parseBound("2025-11-12T12:00:00.000Z", true)->value, noon);
  EXPECT_FALSE(parseBound("yesterday", true));
  EXPECT_FALSE(parseBound("2025-11-31", true));

  // A date compares with the date as written, a time with the moment.
  const WrittenTime lateEvening = *parseTime("2025-11-12T23:30:00-05:00"); // 04:30Z on the 13th
  EXPECT_TRUE(startsBefore(lateEvening, *parseBound("2025-11-12", false)));
  EXPECT_FALSE(startsAfter(lateEvening, *parseBound("2025-11-13", true)));
  // Both comparisons include the bound itself: 04:30:00Z passes as a lower and as an upper bound
  // for this same moment. A lower bound of 04:30:00.1Z becomes 04:30:01, which excludes it.
  EXPECT_TRUE(startsAfter(lateEvening, *parseBound("2025-11-13T04:30:00Z", true)));
  EXPECT_TRUE(startsBefore(lateEvening, *parseBound("2025-11-13T04:30:00Z", false)));
  EXPECT_FALSE(startsAfter(lateEvening, *parseBound("2025-11-13T04:30:00.1Z", true)));
}

TEST(LogTimeTest, StampsKeepTheirTextByteForByte) {
  // These cover the extreme years, half-hour and negative offsets, and a moment after 1970 whose
  // written date is before it. "Z" and "+00:00" mean the same offset, yet each must come back as
  // it was spelled.
  for (const char* text :
       {"2025-11-12T17:05:40+08:00", "2025-11-12T09:05:40Z", "1969-12-31T23:59:59-09:30",
        "2024-02-29T00:00:00+14:00", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59-23:59",
        "2025-11-12T09:05:40+00:00"}) {
    LogStamp stamp;
    ASSERT_TRUE(stamp.assign(text)) << text;
    EXPECT_EQ(stamp.text(), text);
    EXPECT_EQ(stamp.time().seconds, parseTime(text)->seconds) << text;
    EXPECT_EQ(stamp.time().localDay, parseTime(text)->localDay) << text;
  }
  // Other spellings of a time are not the launcher's: kept as text elsewhere.
  for (const char* text : {"2025-11-12T09:05:40-00:00", "2025-11-12t09:05:40Z",
                           "2025-11-12 09:05:40Z", "2025-11-12T09:05:40.5Z", "garbage", ""}) {
    // parseTime accepts some of these, such as the lower-case letters and the fraction, but a
    // stamp refuses what it could not write back exactly, and stays empty.
    LogStamp stamp;
    EXPECT_FALSE(stamp.assign(text)) << text;
    EXPECT_TRUE(stamp.empty()) << text;
  }
}

TEST(LogTimeTest, StampsInARunEachReadAndWrittenAsTheirOwn) {
  // A log's stamps come many to a date and to a second: each one read after
  // another that shares its date or second, or after a damaged one that
  // does, is its own.
  const std::pair<const char*, bool> run[] = {
      {"2025-11-12T09:05:40Z", true},       {"2025-11-12T09:05:40Z", true},
      {"2025-11-12T09:05:40+08:00", true},  {"2025-11-12T09:05:41+08:00", true},
      {"2025-11-12T09:05:41+09:00", true},  {"2025-11-12T25:05:41+08:00", false},
      {"2025-11-12T09:05:41-00:00", false}, {"2025-11-13T09:05:41+08:00", true},
      {"2025-11-12T23:59:59-01:00", true},  {"2025-02-30T09:05:41+08:00", false},
      {"2025-02-28T09:05:41+08:00", true},  {"2025-02-28T09:05:41+08:00", true},
      {"2025-02-28X09:05:41+08:00", false},
  };
  std::vector<std::pair<LogStamp, std::string>> kept;
  for (const auto& [text, valid] : run) {
    LogStamp stamp;
    ASSERT_EQ(stamp.assign(text), valid) << text;
    if (!valid)
      continue;
    EXPECT_EQ(stamp.text(), text);
    EXPECT_EQ(stamp.time().seconds, parseTime(text)->seconds) << text;
    kept.emplace_back(stamp, text);
  }
  // Written again in another order: each its own text.
  for (size_t i = kept.size(); i-- > 0;)
    EXPECT_EQ(kept[i].first.text(), kept[i].second);
  // The first stamp a thread reads, before any other: an empty text is none.
  std::thread([] {
    // A new thread has fresh thread-local state, whereas the main thread has already read stamps.
    // The join must come before the temporary std::thread is destroyed, or std::terminate would be
    // called.
    LogStamp stamp;
    EXPECT_FALSE(stamp.assign(""));
    EXPECT_TRUE(stamp.empty());
  }).join();
}

TEST(LogTimeTest, Durations) {
  // The two largest units are shown, the second padded to two digits, and the rest is dropped:
  // 273600 is 3 days and 14400 seconds, so "3d04h", and 86399 loses its 59 seconds. A negative
  // duration stays in plain seconds.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0s"},        {59, "59s"},       {60, "1m00s"},   {65, "1m05s"},
      {3599, "59m59s"}, {3600, "1h00m"},   {7380, "2h03m"}, {86399, "23h59m"},
      {86400, "1d00h"}, {273600, "3d04h"}, {-5, "-5s"},
  };
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(formatDuration(seconds), text) << seconds;
}

} // namespace FILE_LOCAL
} // namespace mivolog
