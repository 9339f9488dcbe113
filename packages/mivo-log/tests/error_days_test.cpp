// Error groups across logs and days: in how many logs a group was found,
// its texts by day in order, and the bound on the days kept over all groups.
#include "error_groups.h"
#include "errors_view.h"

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
  EXPECT_EQ(group.sessions.count(), 4u);
  using Days = std::vector<std::pair<int64_t, uint64_t>>;
  EXPECT_EQ(group.byDay, (Days{{20508, 2}, {20510, 1}, {20512, 1}}));
  EXPECT_EQ(groups.textsByDay(), (std::map<int64_t, uint64_t>{{20508, 2}, {20510, 1}, {20512, 1}}));
}

TEST(ErrorDaysTest, SessionsOfSeveralLogsAreNamedWithTheirLog) {
  // Logs 1 and 3 hold the text, log 2 not; a name with a control byte.
  ErrorGroups groups;
  groups.countFiles({"a.log", "b.log", "c\x1b.log"});
  const LogStamp none;
  const std::pair<uint32_t, uint32_t> written[] = {{1, 2}, {1, 5}, {3, 2}, {3, 2}, {3, 1}};
  for (const auto& [file, session] : written) {
    groups.setSource(file, kNoDay);
    groups.add(ErrorKind::Stderr, "proxy refused", session, none);
  }
  std::string table, json;
  writeErrorTable(groups, 6, false, [&table](std::string_view text) { table.append(text); });
  writeErrorJsonLines(groups, [&json](std::string_view text) { json.append(text); });
  EXPECT_NE(table.find("  2         4  a.log:2,a.log:5,c\\x1b.log:1,…  "), std::string::npos)
      << table;
  EXPECT_NE(table.find("in 4 of 6 sessions chosen"), std::string::npos) << table;
  EXPECT_NE(json.find("\"files\":2,\"sessions\":4,\"session_numbers\":[{\"file\":\"a.log\","
                      "\"numbers\":[2,5]},{\"file\":\"c\\u001b.log\",\"numbers\":[1,2]}],"),
            std::string::npos)
      << json;

  // One log: the numbers alone, as before.
  ErrorGroups one;
  one.add(ErrorKind::Stderr, "proxy refused", 3, none);
  json.clear();
  writeErrorJsonLines(one, [&json](std::string_view text) { json.append(text); });
  EXPECT_NE(json.find("\"sessions\":1,\"session_numbers\":[3],"), std::string::npos) << json;
  EXPECT_EQ(json.find("\"files\""), std::string::npos) << json;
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

TEST(ErrorDaysTest, TextsByDayKeepTheFirstDaysMetAndCountTheRest) {
  // One text a day over more days than are kept, grouped and not: the days
  // past the cap are counted together, the texts of a day kept still add up.
  ErrorGroups groups;
  const LogStamp none;
  const size_t days = ErrorGroups::kMaxTextDays + 500;
  for (size_t day = 0; day < days; ++day) {
    groups.setSource(1, 30000 - static_cast<int64_t>(day));
    if (day % 2 == 0)
      groups.add(ErrorKind::Stderr, "proxy refused", static_cast<uint32_t>(day + 1), none);
    else
      groups.addUngrouped(1, static_cast<uint32_t>(day + 1));
  }
  groups.setSource(1, 30000);
  groups.add(ErrorKind::Stderr, "proxy refused", 1, none);
  EXPECT_EQ(groups.textsByDay().size(), ErrorGroups::kMaxTextDays);
  EXPECT_EQ(groups.textsByDay().at(30000), 2u);
  EXPECT_EQ(groups.textsByDay().count(30000 - static_cast<int64_t>(ErrorGroups::kMaxTextDays)), 0u);
  EXPECT_EQ(groups.textsPastDayCap(), 500u);
  EXPECT_EQ(groups.texts(), days + 1);
}

} // namespace FILE_LOCAL
} // namespace mivolog
