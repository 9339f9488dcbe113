// The reader on what a sweep with failed kills writes (stack traces whose
// last frame the next notice joins), on statuses no launcher writes, and on
// the doubt that two launchers on one log leave: which readings it marks
// uncertain, and which it must not.
#include "hand_made_log.h"
#include "reader_test_support.h"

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
    std::string log = completeSession(kUtcStart);
    const std::string line = fillFormat(logformat::kExitStatusLine, {"0"});
    log.replace(log.find(line), line.size(), fillFormat(logformat::kExitStatusLine, {c.written}));
    const LogSummary summary = summarize(log);
    ASSERT_EQ(summary.sessions.size(), 1u);
    EXPECT_EQ(summary.sessions[0].hasStatus, c.read) << c.written;
    if (c.read)
      EXPECT_EQ(summary.sessions[0].status, c.status) << c.written;
    else
      EXPECT_EQ(summary.sessions[0].ending, Ending::Unfinished) << c.written;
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
    return fillFormat(logformat::kSessionHeader, {kUtcStart}) + record(logformat::kLauncherStarted) +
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
  for (const std::string& object : json)
    EXPECT_TRUE(object.ends_with(",\"certain\":false}")) << object;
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
