// Why a reading is uncertain: each reason for doubt, on the logs that give
// it (two launchers at once, either one's sweep ending the other, a guessed
// closing block, a forged one, damage, two logs joined), and what rests on
// it: no count above what a session wrote, --failed, show's marks.
#include "hand_made_log.h"
#include "reader_test_support.h"
#include "session_cells.h"
#include "session_select.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mivolog {
namespace FILE_LOCAL {

using testing::completeSession;
using testing::kOffsetStart;
using testing::kUtcStart;
using testing::linesOf;
using testing::summarize;
using testing::TwoRuns;

// A session's doubts as "why(sessions;lines;status)" entries, for tables.
std::string doubtsText(const LogSummary& log, const SessionSummary& s) {
  std::string out;
  for (const Doubt& d : log.doubtsOf(s)) {
    out += std::string(out.empty() ? "" : " ") + doubtName(d.why) + "(";
    for (uint32_t n : d.sessions)
      out += std::to_string(n) + ",";
    out += ";";
    for (uint64_t n : d.lines)
      out += std::to_string(n) + ",";
    out += d.hasOtherStatus ? ";" + std::to_string(d.otherStatus) + ")" : ")";
  }
  return out;
}

uint64_t linesIn(const std::string& text) {
  return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// The doubt of a closing block with status 3 after line `last`, orphaned:
// each of its lines but the empty one after its end marker.
std::string orphanedAfter(uint64_t last) {
  std::string out = "orphaned(;";
  for (uint64_t line : {1, 2, 3, 4, 5, 7, 8, 9})
    out += std::to_string(last + line) + ",";
  return out + ";3)";
}

TEST(DoubtReasonTest, EachReadingThatRestsOnAGuessSaysWhyAndClaimsNoLineItMayNotHaveWritten) {
  const TwoRuns runs;
  const std::string done = TwoRuns::monitoringDone();
  auto afterDone = [&](int status) { return runs.closing(status).substr(done.size()); };
  std::string fiveLines;
  for (int i = 0; i < 5; ++i)
    fiveLines += runs.out("l" + std::to_string(i));
  struct Truth {
    Ending ending;
    int32_t status;
    uint64_t stdoutLines; ///< what it wrote: the reading may count fewer, never more
  };
  struct Case {
    const char* name;
    std::string log;
    Truth truth[2];
    std::string doubts[2];
  };
  const std::string forged = runs.head() + runs.out("x") + runs.closing(0);
  const Case cases[] = {
      // An older build's sweep: the first ran on, wrote the five lines and
      // the closing block, and its sweep ended the second launcher. Read
      // the other way, the first was killed and the second ran to its end.
      {"a double launch whose first sweep ends the second",
       runs.head() + runs.out("a") + runs.head() + fiveLines + runs.closing(0) +
           "进程 Mivo 已结束" + completeSession(kUtcStart),
       {{Ending::Exited, 0, 6}, {Ending::Unfinished, 0, 0}},
       // The next session's lines could be the first's too: four later
       // sessions must start before a silent one counts as gone.
       {"silent-overlap(2,3,;)", "after-unfinished(1,;)"}},
      // A relays; B writes from its header to its end of monitoring; A
      // writes its end of monitoring; B's closing block comes before A's.
      {"a guessed closing block",
       runs.head() + runs.out("a") + runs.head() + done + done + afterDone(3) + afterDone(0),
       {{Ending::Exited, 0, 1}, {Ending::Exited, 3, 0}},
       {"silent-overlap(2,;) overlap(2,;)", "after-unfinished(1,;) overlap(1,;)"}},
      // Two at once, the first's end of monitoring read as the second's: the
      // second's many lines after it, only the first's by that reading, are
      // either's.
      {"overlap-swap",
       runs.head() + runs.out("a") + runs.head() + done + fiveLines + afterDone(0) + done +
           afterDone(2),
       {{Ending::Exited, 0, 1}, {Ending::Exited, 2, 5}},
       {"silent-overlap(2,;)", "after-unfinished(1,;)"}},
      // The first's launcher was killed; the second's updater wrote a closing
      // block of its own before the second's PID record, where the first is
      // the nearer to have written it.
      {"a closing block before the newer one's PID record",
       runs.head() + runs.out("a") + runs.headLines(7) + runs.closing(0) +
           runs.head().substr(runs.headLines(7).size()) + runs.closing(3),
       {{Ending::Unfinished, 0, 1}, {Ending::Exited, 3, 0}},
       {"silent-overlap(2,;)", "after-unfinished(1,;)"}},
      // The updater appended a closing block of its own, then exited 3.
      {"a forged closing block",
       forged + runs.closing(3) + completeSession(kUtcStart),
       {{Ending::Exited, 3, 1}, {Ending::Exited, 0, 0}},
       {orphanedAfter(linesIn(forged)), ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LogSummary summary = summarize(c.log);
    ASSERT_GE(summary.sessions.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const SessionSummary& s = summary.sessions[i];
      const Truth& truth = c.truth[i];
      EXPECT_EQ(doubtsText(summary, s), c.doubts[i]) << "session " << s.number;
      EXPECT_EQ(s.certain, c.doubts[i].empty()) << "session " << s.number;
      EXPECT_LE(s.stdoutLines, truth.stdoutLines) << "session " << s.number;
      if (s.certain) {
        EXPECT_EQ(s.ending, truth.ending) << "session " << s.number;
        EXPECT_EQ(s.status, truth.status) << "session " << s.number;
      }
      // --failed holds whatever may have failed.
      const bool failed = truth.ending != Ending::Exited || truth.status != 0;
      if (failed) {
        EXPECT_TRUE(isFailed(summary, s)) << "session " << s.number;
      }
    }
  }
}

TEST(DoubtReasonTest, OrphanedLinesAreShownMarkedAndTheirStatusIsTheOtherReading) {
  const TwoRuns runs;
  const std::string log = runs.head() + runs.out("x") + runs.closing(0) + runs.closing(3);
  launcher::testing::TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  launcher::testing::writeFile(path, log);
  const std::string json = testing::runReader({"--json", path}).out;
  EXPECT_NE(json.find("\"status\":0,"), std::string::npos) << json;
  EXPECT_NE(json.find(",\"certain\":false,\"doubt\":[{\"why\":\"orphaned\",\"lines\":[20,21,22,23,"
                      "24,26,27,28],\"other_status\":3}]}"),
            std::string::npos)
      << json;
  const std::string failed = testing::runReader({"--failed", path}).out;
  EXPECT_NE(failed.find("status 0; may have failed: orphaned (lines 20, 21, 22, 23, 24, 26, 27, "
                        "28: status 3)\n"),
            std::string::npos)
      << failed;
  EXPECT_EQ(testing::runReader({"--failed", "--certain", path}).status, 1);
  EXPECT_EQ(testing::runReader({"--certain", path}).status, 1); // no reading without a guess
  const std::string shown = testing::runReader({"show", "1", path}).out;
  EXPECT_NE(shown.find("退出状态码: 3\n    (? after this session's end, where no launcher writes "
                       "this line: a second closing block, or another hand's)\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(linesOf(shown).size(), linesIn(log) - 1 + 8) << shown; // all but the first, empty
}

TEST(DoubtReasonTest, DamageIsPlacedByLineAndSettledByTheRecordsAfterIt) {
  struct Case {
    const char* name;
    std::string from, to;
    Ending ending;
    int32_t status;
    uint64_t stdoutLines;
    bool certain;
    std::string doubts;
  };
  const std::string out = fillFormat(logformat::kStdoutRecord, {kUtcStart, "x"});
  const Case cases[] = {
      {"a flipped byte in the status line", "退出状态码: 3", "退出状怀码: 3", Ending::Exited, 3, 1,
       false, "damage(;14,)"},
      {"a flipped digit in the status line", "退出状态码: 3", "退出状态码: 2", Ending::Exited, 2, 1,
       false, "damage(;17,;3)"},
      {"a flipped byte in a relayed line's tag", "[STDOUT] ", "[STDOUU] ", Ending::Exited, 3, 0,
       false, "damage(;10,)"},
      {"a flipped first byte of a relayed line after a record", "[STDOUT] ", "{STDOUT] ",
       Ending::Exited, 3, 0, false, "damage(;10,)"},
      {"CRLF line ends", "\n", "\r\n", Ending::Exited, 3, 1, true, ""},
      {"cut in its last record", "[LAUNCHER] " + kUtcStart + ": 启动器运行完成\n",
       "[LAUNCHER] " + kUtcStart + ": 启动器", Ending::Exited, 3, 1, false, "damage(;19,)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log = completeSession(kUtcStart, out, 3);
    if (c.from == "\n") {
      for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 2))
        log.replace(at, 1, "\r\n");
    } else {
      ASSERT_NE(log.find(c.from), std::string::npos);
      log.replace(log.find(c.from), c.from.size(), c.to);
    }
    const LogSummary summary = summarize(log);
    ASSERT_EQ(summary.sessions.size(), 1u);
    const SessionSummary& s = summary.sessions[0];
    EXPECT_EQ(s.ending, c.ending);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.stdoutLines, c.stdoutLines);
    EXPECT_EQ(s.certain, c.certain);
    EXPECT_EQ(doubtsText(summary, s), c.doubts);
  }
}

TEST(DoubtReasonTest, AnotherLogJoinedOnIsASeamThatEndsTheFirstOnesDoubt) {
  const TwoRuns runs;
  // The first log ends with a launcher killed midway; the second, another
  // user's from another bundle, starts earlier in another time zone.
  std::string second = completeSession(kOffsetStart, runs.out("b")) + completeSession(kOffsetStart);
  for (size_t at = second.find("/a/"); at != std::string::npos; at = second.find("/a/", at))
    second.replace(at, 3, "/b/");
  std::string first = completeSession(kUtcStart) + runs.head();
  for (size_t at = first.find(kUtcStart); at != std::string::npos; at = first.find(kUtcStart, at))
    first.replace(at, kUtcStart.size(), "2027-01-01T09:05:40Z");
  const LogSummary summary = summarize(first + second);
  ASSERT_EQ(summary.sessions.size(), 4u);
  ASSERT_EQ(summary.seams.size(), 1u);
  EXPECT_EQ(summary.seams[0].session, 3u);
  EXPECT_EQ(summary.seams[0].line, linesIn(first) + 2);
  EXPECT_TRUE(summary.seams[0].dateBack);
  EXPECT_TRUE(summary.seams[0].zoneChanged);
  EXPECT_EQ(summary.sessions[1].ending, Ending::Unfinished);
  for (const SessionSummary& s : summary.sessions)
    EXPECT_TRUE(s.certain) << s.number << ": " << doubtsText(summary, s);
  EXPECT_EQ(summary.sessions[2].stdoutLines, 1u);
  EXPECT_EQ(seamNote(summary.seams[0]),
            "line " + std::to_string(linesIn(first) + 2) +
                " (session 3) looks like the start of another log joined onto this one: the "
                "bundle or log path changes there, the date goes back, the time zone changes");
}

} // namespace FILE_LOCAL
} // namespace mivolog
