// The built mivo-log's days view on logs made by hand: one row per local
// day as the log wrote it, empty days shown, the counts of each.
#include "day_counts.h"
#include "hand_made_log.h"
#include "reader_test_support.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

using launcher::testing::ProcessResult;
using launcher::testing::TempDir;
using launcher::testing::writeFile;
using testing::completeSession;
using testing::linesOf;
using testing::runReader;
using testing::unfinishedSession;
using testing::withStatusLineDamaged;

std::string record(const std::string& start, std::string_view message) {
  return fillFormat(logformat::kLauncherRecord, {start, message});
}

// A fatal stop: the updater script missing.
std::string fatalSession(const std::string& start) {
  // The message is written twice, in an error record and in the bare dated line that ends the
  // session, but the day counts below take it as one error text. The bare line's date is fixed, so
  // it fits a `start` of 2026-03-01 23:50:00.
  const std::string message = fillFormat(logformat::kScriptMissing, {"/a/app.js"});
  return fillFormat(logformat::kSessionHeader, {start}) +
         record(start, logformat::kLauncherStarted) +
         record(start, fillFormat(logformat::kErrorRecord, {message})) + "2026/03/01 23:50:00 " +
         message + "\n";
}

// A session that ran from `start` to `end`.
std::string sessionUntil(const std::string& start, const std::string& end, int status) {
  std::string session = completeSession(start, "", status);
  // completeSession gives `start` as the end time too, so a session lasts 0 seconds until this
  // line is swapped. If the line were not found, replace would throw std::out_of_range, so a
  // change to its format cannot pass unnoticed.
  const std::string endLine = fillFormat(logformat::kEndTimeLine, {start});
  return session.replace(session.find(endLine), endLine.size(),
                         fillFormat(logformat::kEndTimeLine, {end}));
}

TEST(DaysTest, OneRowPerLocalDayEmptyDaysIncluded) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  const std::string warning =
      fillFormat(logformat::kStderrRecord, {"2026-03-01T09:00:00+08:00", "proxy refused"});
  // 03-01: ok (ran 65 s), status 3, a fatal stop (one error text), an ok
  // one with a warning;
  // 03-02: nothing; 03-03 late in New York (03-04 in UTC): the launcher
  // killed midway.
  const std::string unfinished =
      fillFormat(logformat::kSessionHeader, {"2026-03-03T23:30:00-05:00"}) +
      record("2026-03-03T23:30:00-05:00", logformat::kLauncherStarted);
  // The first day's two error texts are the fatal message and the warning, and the session with
  // the warning still counts as ok. The fourth session starts earlier than the third, yet falls on
  // the same row. The last one starts at 04:30 on 03-04 in UTC, but its row is that of its own
  // offset, 03-03.
  writeFile(path, sessionUntil("2026-03-01T08:00:00+08:00", "2026-03-01T08:01:05+08:00", 0) +
                      completeSession("2026-03-01T09:00:00+08:00", "", 3) +
                      fatalSession("2026-03-01T23:50:00+08:00") +
                      completeSession("2026-03-01T09:00:00+08:00", warning) + unfinished);
  const ProcessResult json = runReader({"days", "--json", path});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"day\":\"2026-03-01\",\"sessions\":4,\"ok\":2,\"failed\":1,\"signal\":0,\"fatal\":1,"
            "\"unfinished\":0,\"uncertain\":0,\"uncertain_by\":{},\"error_texts\":2,\"longest_"
            "seconds\":65}\n"
            "{\"day\":\"2026-03-02\",\"sessions\":0,\"ok\":0,\"failed\":0,\"signal\":0,\"fatal\":0,"
            "\"unfinished\":0,\"uncertain\":0,\"uncertain_by\":{},\"error_texts\":0,\"longest_"
            "seconds\":null}\n"
            "{\"day\":\"2026-03-03\",\"sessions\":1,\"ok\":0,\"failed\":0,\"signal\":0,\"fatal\":0,"
            "\"unfinished\":1,\"uncertain\":0,\"uncertain_by\":{},\"error_texts\":0,\"longest_"
            "seconds\":null}\n");

  const ProcessResult table = runReader({"days", path});
  EXPECT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> lines = linesOf(table.out);
  // The column heads, three days and the total. The JSON above has no total, and gives null for
  // the longest run where the table has a dash: on a day without sessions and on one whose only
  // session did not end.
  ASSERT_EQ(lines.size(), 5u) << table.out;
  EXPECT_EQ(lines[0], "day         sessions  ok  failed  signal  fatal  unfinished  uncertain  "
                      "error-texts  longest");
  EXPECT_EQ(lines[2], "2026-03-02         0   0       0       0      0           0          0  "
                      "          0        -");
  EXPECT_EQ(lines[4], "total              5   2       1       0      1           1          0  "
                      "          2    1m05s");

  // The filters choose the sessions counted.
  const ProcessResult failed = runReader({"days", "--failed", "--json", path});
  // --failed keeps two sessions, the one with status 3 and the fatal stop, while the "failed"
  // count takes only the first: a fatal stop has a count of its own.
  EXPECT_NE(failed.out.find("\"day\":\"2026-03-01\",\"sessions\":2,\"ok\":0,\"failed\":1,"),
            std::string::npos)
      << failed.out;
  const ProcessResult none = runReader({"days", "--since", "2027-01-01", path});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
}

TEST(DaysTest, SessionsWithoutADayAreCountedApart) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  // Only a session whose header holds no time: no day at all.
  writeFile(path, fillFormat(logformat::kSessionHeader, {"not a time"}));
  // The session was chosen, so the status is 0 and not the 1 of a filter that matched none. It is
  // left out of the total as well, which stays 0; the note below the table accounts for it.
  const ProcessResult table = runReader({"days", path});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out, "day    sessions  ok  failed  signal  fatal  unfinished  uncertain  "
                       "error-texts  longest\n"
                       "total         0   0       0       0      0           0          0  "
                       "          0        -\n"
                       "1 session has no day: the start its header wrote is not a time\n");
  const ProcessResult json = runReader({"days", "--json", path});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "");
}

TEST(DaysTest, DaysPastTheCapAreCountedInTheTotalAndSaidSo) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  // A session on each of more days than are kept (a log whose dates were
  // forged), the last two, ended badly, past the cap.
  std::string log;
  // Two days more than the cap of 10000. Sessions on kept days end with status 0 and the two past
  // the cap with 3, so the total shows whether those two were counted or dropped.
  const size_t days = DayTally::kMaxDays + 2;
  for (size_t i = 0; i < days; ++i) {
    const std::string start = dayText(static_cast<int64_t>(i)) + "T10:00:00Z";
    log += completeSession(start, "", i < DayTally::kMaxDays ? 0 : 3);
  }
  writeFile(path, log);
  const ProcessResult table = runReader({"days", path});
  EXPECT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> lines = linesOf(table.out);
  ASSERT_EQ(lines.size(), DayTally::kMaxDays + 3); // the header, the days, the total, the note
  EXPECT_EQ(lines[DayTally::kMaxDays], dayText(DayTally::kMaxDays - 1) +
                                           "         1      1       0       0      0           0 "
                                           "         0            0       0s");
  // 10002 sessions, 10000 ok and 2 failed: the failed ones are on no row above, so the total
  // cannot be a sum of the rows shown.
  EXPECT_EQ(lines[DayTally::kMaxDays + 1], "total          10002  10000       2       0      0     "
                                           "      0          0            0       0s");
  EXPECT_EQ(lines.back(), "2 sessions are on days met after 10000 other days with sessions, the "
                          "most kept: counted in the total, in no day");
  // These two sessions do have a day, just not one that is kept, so the note for headers without a
  // time must not appear for them.
  EXPECT_EQ(table.out.find("not a time"), std::string::npos);
  const ProcessResult json = runReader({"days", "--json", path});
  EXPECT_EQ(json.status, 0) << json.err;
  // Standard output holds the 10000 day objects and nothing else; the note goes to standard error,
  // so that each line of the output can still be parsed as JSON.
  EXPECT_EQ(linesOf(json.out).size(), DayTally::kMaxDays);
  EXPECT_NE(json.err.find("mivo-log: note: 2 sessions are on days met after 10000"),
            std::string::npos);
  const ProcessResult report = runReader({"report", path});
  EXPECT_EQ(report.status, 0) << report.err;
  EXPECT_NE(report.out.find("2 sessions are on days met after 10000"), std::string::npos);
  EXPECT_EQ(report.out.find("not a time"), std::string::npos);
}

TEST(DaysTest, SeveralLogsAddUpByDay) {
  TempDir dir;
  const std::string a = dir.path() + "/a.log", b = dir.path() + "/b.log";
  writeFile(a, completeSession("2026-03-01T10:00:00Z") + completeSession("2026-03-02T10:00:00Z"));
  writeFile(b, completeSession("2026-03-02T11:00:00+01:00", "", 2));
  // --last 2 counts over both logs together: it takes the second session of `a` and the one of
  // `b`, which make one row for 03-02. Taken log by log it would keep all three sessions and show
  // 03-01 as well.
  const ProcessResult json = runReader({"days", "--json", "--last", "2", a, b});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"day\":\"2026-03-02\",\"sessions\":2,\"ok\":1,\"failed\":1,\"signal\":0,\"fatal\":0,"
            "\"unfinished\":0,\"uncertain\":0,\"uncertain_by\":{},\"error_texts\":0,\"longest_"
            "seconds\":0}\n");
}

TEST(DaysTest, JsonCountsTheUncertainSessionsOfADayByReason) {
  const std::string start = "2026-03-01T10:00:00Z";
  const std::string unfinished = unfinishedSession(start);
  const std::string damaged = withStatusLineDamaged(completeSession(start));
  struct Case {
    const char* name;
    std::string log;
    uint64_t uncertain;
    const char* uncertainBy;
  };
  // A silent unfinished session makes two readings uncertain, its own (silent-overlap) and that of
  // the session after it (after-unfinished), so the third case counts 2. The last case adds a
  // damaged session for 3. A reason that no session has is left out, and the reasons keep a fixed
  // order: damage comes last although the damaged session is first in the log.
  const Case cases[] = {
      {"all certain", completeSession(start) + completeSession(start), 0, "{}"},
      {"a flipped byte inside a session", damaged + completeSession(start), 1, "{\"damage\":1}"},
      {"a silent unfinished session, then one that ended", unfinished + completeSession(start), 2,
       "{\"after-unfinished\":1,\"silent-overlap\":1}"},
      {"both at once on one day", damaged + unfinished + completeSession(start), 3,
       "{\"after-unfinished\":1,\"silent-overlap\":1,\"damage\":1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.path() + "/launcher.log";
    writeFile(path, c.log);
    const ProcessResult json = runReader({"days", "--json", path});
    EXPECT_EQ(json.status, 0) << json.err;
    // The text searched for runs on to the next key, so the object must match whole: a further
    // reason in it would fail the case.
    EXPECT_NE(json.out.find("\"uncertain\":" + std::to_string(c.uncertain) +
                            ",\"uncertain_by\":" + c.uncertainBy + ",\"error_texts\""),
              std::string::npos)
        << json.out;
  }
}

} // namespace FILE_LOCAL
} // namespace mivolog
