#include "timestamp.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace launcher {
namespace FILE_LOCAL {

// Sets TZ for one test and puts the old value back.
class ZoneTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ"))
      saved_ = tz;
  }
  void TearDown() override {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  static void useZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

private:
  std::optional<std::string> saved_;
};

struct ZoneCase {
  const char* zone;
  std::time_t seconds;
  const char* rfc3339;
  const char* diagnostic;
};

// 1762938340 is 2025-11-12T09:05:40Z.
TEST_F(ZoneTest, FormatsLocalTimeWithOffset) {
  const ZoneCase cases[] = {
      {"UTC0", 1762938340, "2025-11-12T09:05:40Z", "2025/11/12 09:05:40 "},
      {"CST-8", 1762938340, "2025-11-12T17:05:40+08:00", "2025/11/12 17:05:40 "},
      {"IST-5:30", 1762938340, "2025-11-12T14:35:40+05:30", "2025/11/12 14:35:40 "},
      {"NST3:30", 1762938340, "2025-11-12T05:35:40-03:30", "2025/11/12 05:35:40 "},
      // Daylight saving time follows the zone's rules.
      {"EST5EDT,M3.2.0,M11.1.0", 1762938340, "2025-11-12T04:05:40-05:00", "2025/11/12 04:05:40 "},
      {"EST5EDT,M3.2.0,M11.1.0", 1752311140, "2025-07-12T05:05:40-04:00", "2025/07/12 05:05:40 "},
      // Date changes with the zone, around the turn of a year.
      {"CST-8", 1767200399, "2026-01-01T00:59:59+08:00", "2026/01/01 00:59:59 "},
      {"UTC0", 0, "1970-01-01T00:00:00Z", "1970/01/01 00:00:00 "},
      // Offsets are whole minutes, their seconds cut off: less than a minute
      // either way is zero, written "Z" ("-00:00" would mean "unknown").
      {"ABC-0:00:30", 1762938340, "2025-11-12T09:06:10Z", "2025/11/12 09:06:10 "},
      {"ABC+0:00:30", 1762938340, "2025-11-12T09:05:10Z", "2025/11/12 09:05:10 "},
      {"ABC-0:00:59", 1762938340, "2025-11-12T09:06:39Z", "2025/11/12 09:06:39 "},
      {"ABC+0:01:30", 1762938340, "2025-11-12T09:04:10-00:01", "2025/11/12 09:04:10 "},
      {"ABC-5:45:30", 1762938340, "2025-11-12T14:51:10+05:45", "2025/11/12 14:51:10 "},
  };
  for (const ZoneCase& c : cases) {
    useZone(c.zone);
    EXPECT_EQ(formatTimestamp(c.seconds), c.rfc3339) << c.zone << " " << c.seconds;
    EXPECT_EQ(formatDiagnosticPrefix(c.seconds), c.diagnostic) << c.zone << " " << c.seconds;
  }
}

TEST_F(ZoneTest, ClockMatchesFreshFormatting) {
  useZone("CST-8");
  TimestampClock clock;
  for (int i = 0; i < 3; ++i) {
    const std::time_t before = currentSecond();
    const std::string text(clock.now());
    const std::time_t after = currentSecond();
    EXPECT_TRUE(text == formatTimestamp(before) || text == formatTimestamp(after)) << text;
  }
}

} // namespace FILE_LOCAL
} // namespace launcher
