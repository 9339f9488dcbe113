// The reader on what a sweep with failed kills writes (stack traces whose
// last frame the next notice joins), on statuses no launcher writes, and on
// the doubt that two launchers on one log leave: which readings it marks
// uncertain, and which it must not.
#include "hand_made_log.h"
#include "reader_test_support.h"
#include "session_cells.h"
#include "session_select.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mivolog {
namespace FILE_LOCAL {

using testing::completeSession;
using testing::summarize;

using testing::kUtcStart;
const std::string kFailure = "强制结束进程出错: Operation not permitted";

std::string record(std::string_view message) {
  return fillFormat(logformat::kLauncherRecord, {kUtcStart, message});
}

TEST(SweepNoticeTest, NoticesJoinedOntoAStackTracesLastFrameAreCounted) {
  struct Case {
    const char* name;
    std::string notices;
    uint32_t kills, failures;
  };
  const std::string stack = "堆栈信息: ./Mivo(+0x1a2b) [0x40db8d]\n./Mivo(main+0x2) [0x40dc00]\n"
                            "[0x403831]";
  const Case cases[] = {
      {"failure, then a kill on the last frame's line", kFailure + stack + "进程 Mivo 已结束", 1,
       1},
      {"two failures in a row", kFailure + stack + kFailure + stack, 0, 2},
      {"kill, failure, kill, kill",
       "进程 Mivo 已结束" + kFailure + stack + "进程 Mivo 已结束进程 Mivo 已结束", 3, 1},
      {"a one-frame stack", kFailure + "堆栈信息: [0x1]进程 Mivo 已结束", 1, 1},
  };
  for (const Case& c : cases) {
    const LogSummary summary =
        summarize(completeSession(kUtcStart, "", 0, c.notices) + completeSession(kUtcStart));
    ASSERT_EQ(summary.sessions.size(), 2u) << c.name;
    EXPECT_EQ(summary.sessions[0].swept, c.kills) << c.name;
    EXPECT_EQ(summary.sessions[0].sweepFailures, c.failures) << c.name;
    EXPECT_EQ(summary.unrecognisedLines, 0u) << c.name;
    EXPECT_EQ(summary.sessions[1].swept, 0u) << c.name;
  }
}

TEST(ExitStatusTest, OnlyAStatusTheLauncherCanWriteIsRead) {
  struct Case {
    std::string written;
    bool read;
    int32_t status;
  };
  const Case cases[] = {{"0", true, 0},           {"255", true, 255},
                        {"-1", true, 255},        {"2147483647", true, 2147483647},
                        {"4294967296", false, 0}, {"2147483648", false, 0},
                        {"-4294967297", false, 0}};
  for (const Case& c : cases) {
    // Both lines that carry the status, as a launcher would write them.
    std::string log = completeSession(kUtcStart);
    for (const std::string_view format : {logformat::kExitStatusLine, logformat::kChildEnded}) {
      const std::string line = fillFormat(format, {"0"});
      log.replace(log.find(line), line.size(), fillFormat(format, {c.written}));
    }
    const LogSummary summary = summarize(log);
    ASSERT_EQ(summary.sessions.size(), 1u);
    const SessionSummary& s = summary.sessions[0];
    EXPECT_EQ(s.hasStatus, c.read) << c.written;
    EXPECT_EQ(s.certain, c.read) << c.written;
    if (c.read) {
      EXPECT_EQ(s.status, c.status) << c.written;
    } else {
      EXPECT_EQ(s.ending, Ending::Unfinished) << c.written;
      ASSERT_EQ(summary.doubtsOf(s).size(), 1u) << c.written;
      EXPECT_EQ(summary.doubtsOf(s)[0].why, DoubtWhy::Damage) << c.written;
      EXPECT_EQ(summary.doubtsOf(s)[0].lines, std::vector<uint64_t>{13}) << c.written;
    }
  }
}

// Session A's lines up to and including its relayed output, B's likewise,
// and a closing block with status `status`: the pieces of two launchers on
// one log, put in an order by each test.
struct TwoRuns {
  static std::string monitoringDone() { return record(logformat::kMonitoringDone); }
  std::string whole(int status) const { return completeSession(kUtcStart, "", status); }
  std::string head() const { return whole(0).substr(0, whole(0).find(monitoringDone())); }
  std::string closing(int status) const {
    const std::string all = whole(status);
    const size_t from = all.find(monitoringDone());
    return all.substr(from);
  }
  std::string fatal() const {
    const std::string message = fillFormat(logformat::kScriptMissing, {"/a/app.js"});
    return fillFormat(logformat::kSessionHeader, {kUtcStart}) +
           record(logformat::kLauncherStarted) +
           record(fillFormat(logformat::kErrorRecord, {message})) + "2025/11/12 09:05:40 " +
           message + "\n";
  }
  /// The first `count` lines of head().
  std::string headLines(size_t count) const {
    const std::string all = head();
    size_t at = 0;
    for (size_t i = 0; i < count; ++i)
      at = all.find('\n', at) + 1;
    return all.substr(0, at);
  }
  std::string out(const std::string& text) const {
    return fillFormat(logformat::kStdoutRecord, {kUtcStart, text});
  }
};

TEST(SweepNoticeTest, AnotherLaunchersRecordJoinedOntoTheLastFrameIsItsOwn) {
  // The first launcher sweeps, with a failed kill, while the second relays:
  // the second's line follows the stack trace's last frame on its line.
  const TwoRuns runs;
  // The second has written its output-start marker (the first, empty, line
  // and six more), so that only the first can take its closing block, and
  // then its PID record.
  const std::string second = runs.head();
  const std::string secondStart = runs.headLines(7);
  const std::string secondPid = runs.headLines(8);
  const std::string log = runs.head() + secondStart + runs.closing(0) +
                          second.substr(secondStart.size(), secondPid.size() - secondStart.size()) +
                          kFailure + "堆栈信息: [0x1]\n[0x2]" + runs.out("x") +
                          second.substr(secondPid.size()) + runs.closing(4);
  const LogSummary summary = summarize(log);
  ASSERT_EQ(summary.sessions.size(), 2u);
  EXPECT_EQ(summary.sessions[0].sweepFailures, 1u);
  EXPECT_EQ(summary.sessions[1].stdoutLines, 1u);
  EXPECT_EQ(summary.sessions[1].status, 4);
  EXPECT_EQ(summary.unrecognisedLines, 0u);
  EXPECT_EQ(summary.lines, static_cast<uint64_t>(std::count(log.begin(), log.end(), '\n')));
}

TEST(DoubtTest, OneLauncherAtATimeIsCertain) {
  const TwoRuns runs;
  const LogSummary summary =
      summarize(runs.whole(3) + runs.whole(0) + completeSession(kUtcStart, runs.out("x"), 1));
  ASSERT_EQ(summary.sessions.size(), 3u);
  for (const SessionSummary& s : summary.sessions)
    EXPECT_TRUE(s.certain) << s.number;
}

TEST(DoubtTest, WhatEitherOfTwoRunningLaunchersCouldHaveWrittenLeavesBothUncertain) {
  const TwoRuns runs;
  struct Case {
    const char* name;
    std::string log;
    bool firstCertain, secondCertain;
  };
  const Case cases[] = {
      // Both relay, and both prove alive; a relayed line between them is
      // either's, and so is each closing block.
      {"both relay, closing blocks either's",
       runs.head() + runs.out("a") + runs.head() + runs.out("b") + runs.out("c") + runs.closing(3) +
           runs.closing(0),
       false, false},
      // The second starts while the first is silent; the first closing block
      // is either's, and the first turns out alive when the second block comes.
      {"silent first, closing block goes on a guess",
       runs.head() + runs.head() + runs.closing(5) + runs.closing(0), false, false},
      // The first was killed: the second's lines could be either's.
      {"killed first", runs.head() + runs.head() + runs.out("b") + runs.closing(0), false, false},
      // The second starts after the first's closing block: nothing to guess.
      {"one after the other, the first still sweeping",
       runs.whole(0) + runs.head() + runs.out("b") + runs.closing(2), true, true},
      // The second stops fatally while the first relays: no line of one
      // could be the other's.
      {"a fatal stop during a run",
       runs.head() + runs.out("a") + runs.fatal() + runs.out("b") + runs.closing(0), true, true},
  };
  for (const Case& c : cases) {
    const LogSummary summary = summarize(c.log);
    ASSERT_EQ(summary.sessions.size(), 2u) << c.name;
    EXPECT_EQ(summary.sessions[0].certain, c.firstCertain) << c.name;
    EXPECT_EQ(summary.sessions[1].certain, c.secondCertain) << c.name;
  }
}

} // namespace FILE_LOCAL
} // namespace mivolog

namespace mivolog {
namespace FILE_LOCAL {

TEST(DoubtViewTest, AGuessIsMarkedInEveryView) {
  // Both launchers proved alive, a relayed line and a closing block either
  // could have written: the first block, status 3, is read as the first's.
  const TwoRuns runs;
  const std::string second = runs.head();
  const std::string secondStart = runs.headLines(6);
  const std::string log = runs.head() + secondStart + runs.out("first's") +
                          second.substr(secondStart.size()) + runs.out("either's") +
                          runs.closing(3) + runs.closing(0);
  launcher::testing::TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  launcher::testing::writeFile(path, log);

  const std::vector<std::string> json = testing::linesOf(testing::runReader({"--json", path}).out);
  ASSERT_EQ(json.size(), 2u);
  EXPECT_TRUE(
      json[0].ends_with(",\"certain\":false,\"doubt\":[{\"why\":\"overlap\",\"sessions\":[2]}]}"))
      << json[0];
  EXPECT_TRUE(
      json[1].ends_with(",\"certain\":false,\"doubt\":[{\"why\":\"overlap\",\"sessions\":[1]}]}"))
      << json[1];
  EXPECT_NE(json[0].find("\"status\":3,\"stdout_lines\":1,"), std::string::npos) << json[0];

  const std::string table = testing::runReader({path}).out;
  EXPECT_NE(table.find("\n1*?  "), std::string::npos) << table;
  EXPECT_NE(table.find("\n2*?  "), std::string::npos) << table;
  EXPECT_NE(table.find("\n? uncertain: "), std::string::npos) << table;

  // Read the other way round, the second ended with status 3.
  EXPECT_EQ(testing::linesOf(testing::runReader({"--failed", "--json", path}).out).size(), 2u);

  // The line where the guess was made is marked in both; the rest of the
  // block follows it.
  for (const char* number : {"1", "2"}) {
    const std::string shown = testing::runReader({"show", number, path}).out;
    EXPECT_NE(shown.find(std::string(logformat::kMonitoringDone) +
                         "\n    (? session 1 or 2 wrote this line: read as session 1's)\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find(": either's\n    (session 1 or 2 wrote this line: not attributed)\n"),
              std::string::npos)
        << shown;
  }
}

} // namespace FILE_LOCAL
} // namespace mivolog

namespace mivolog {
namespace FILE_LOCAL {

using testing::completeSession;
using testing::kOffsetStart;
using testing::kUtcStart;
using testing::linesOf;
using testing::summarize;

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
