// Error groups across logs and days: in how many logs a group was found,
// its texts by day in order, and the bound on the days kept over all groups.
#include "error_groups.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

TEST(ErrorDaysTest, GroupsCountTheirLogsAndTheirDays) {
  ErrorGroups groups;
  LogStamp stamp;
  ASSERT_TRUE(stamp.assign("2026-03-01T09:00:00Z"));
  // Session 1 of log 1 and session 1 of log 2 are two sessions.
  groups.setSource(1, 20510);
  groups.add(ErrorKind::Stderr, "proxy 10.0.0.1 refused", 1, stamp);
  groups.setSource(2, 20508);
  groups.add(ErrorKind::Stderr, "proxy 10.0.0.2 refused", 1, stamp);
  groups.add(ErrorKind::Stderr, "proxy 10.0.0.3 refused", 1, stamp);
  groups.setSource(2, 20512);
  groups.add(ErrorKind::Stderr, "proxy 10.0.0.4 refused", 2, stamp);
  groups.setSource(2, kNoDay);
  groups.add(ErrorKind::Stderr, "proxy 10.0.0.5 refused", 3, stamp);
  ASSERT_EQ(groups.size(), 1u);
  const ErrorGroup& group = *groups.sorted().front();
  EXPECT_EQ(group.count, 5u);
  EXPECT_EQ(group.files, 2u);
  EXPECT_EQ(group.sessions, 4u);
  using Days = std::vector<std::pair<int64_t, uint64_t>>;
  EXPECT_EQ(group.byDay, (Days{{20508, 2}, {20510, 1}, {20512, 1}}));
  EXPECT_EQ(groups.textsByDay(), (std::map<int64_t, uint64_t>{{20508, 2}, {20510, 1}, {20512, 1}}));
}

TEST(ErrorDaysTest, DaysPastTheBoundAreCountedNotKept) {
  ErrorGroups groups;
  const LogStamp none;
  const int64_t days = static_cast<int64_t>(ErrorGroups::kMaxDayEntries) + 5;
  for (int64_t day = 0; day < days; ++day) {
    groups.setSource(1, day);
    groups.add(ErrorKind::Error, day % 2 == 0 ? "[ERROR] a" : "[ERROR] b: x", 1, none);
  }
  size_t kept = 0;
  uint64_t leftOut = 0;
  for (const ErrorGroup* group : groups.sorted()) {
    kept += group->byDay.size();
    leftOut += group->daysLeftOut;
  }
  EXPECT_EQ(kept, ErrorGroups::kMaxDayEntries);
  EXPECT_EQ(leftOut, 5u);
  EXPECT_EQ(groups.texts(), static_cast<uint64_t>(days));
}

} // namespace FILE_LOCAL
} // namespace mivolog
