// The reader on damaged or unusual logs that the launcher cannot be made to
// write on purpose: other line ends, lost and cut records, a wait failure,
// lines before the first session, many killed launchers in a row.
#include "hand_made_log.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

using testing::completeSession;
using testing::summarize;

using testing::kUtcStart;

// The record comes back with its closing line feed, so records can be strung together with + to
// give one session several lines of output.
std::string stdoutRecord(const std::string& line) {
  return fillFormat(logformat::kStdoutRecord, {kUtcStart, line});
}

TEST(SessionTrackerTest, CarriageReturnsBeforeLineFeedsChangeNothing) {
  // The first session exits with status 3 and carries a notice of a killed process, the second
  // takes the defaults. Status, ending, counts and start text are thus all checked in both forms
  // of the log.
  std::string log =
      completeSession(kUtcStart, stdoutRecord("a"), 3, "进程 Mivo 已结束") + completeSession(kUtcStart);
  std::string crlf;
  // Each "\n" becomes "\r\n" and every other byte is copied, so "a\nb\n" turns into "a\r\nb\r\n".
  // The two texts differ in nothing but their line ends.
  for (char c : log)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& text : {log, crlf}) {
    const LogSummary summary = summarize(text);
    ASSERT_EQ(summary.sessions.size(), 2u);
    EXPECT_EQ(summary.sessions[0].status, 3);
    EXPECT_EQ(summary.sessions[0].ending, Ending::Exited);
    EXPECT_EQ(summary.sessions[0].stdoutLines, 1u);
    EXPECT_EQ(summary.sessions[0].swept, 1u);
    EXPECT_EQ(summary.startText(summary.sessions[0]), kUtcStart);
    EXPECT_EQ(summary.sessions[1].ending, Ending::Exited);
    EXPECT_EQ(summary.unrecognisedLines, 0u);
  }
}

TEST(SessionTrackerTest, StartsAndEndsAreKeptAsWritten) {
  // A blank in place of the T, a fraction of a second and a spelled-out zero offset: a reader that
  // parsed this and formatted it again would be unlikely to give back the same text.
  const std::string odd = "2025-11-12 09:05:40.5+00:00";
  std::string log = completeSession(odd, stdoutRecord("a"));
  const LogSummary summary = summarize(log + completeSession("not a time at all"));
  ASSERT_EQ(summary.sessions.size(), 2u);
  EXPECT_EQ(summary.startText(summary.sessions[0]), odd);
  // The end text equals the start text because completeSession stamps the whole session with the
  // one time it is given.
  EXPECT_EQ(summary.endText(summary.sessions[0]), odd);
  EXPECT_EQ(summary.startText(summary.sessions[1]), "not a time at all");
}

TEST(SessionTrackerTest, LostAndCutRecordsDoNotLoseTheSession) {
  std::string log = completeSession(kUtcStart, stdoutRecord("x"), 7);
  // A record lost to a failed write, and one cut short by a full disk.
  const std::string lost = "[LAUNCHER] " + kUtcStart + ": 文件检查完成，所有必需文件存在\n";
  // If the record's wording here and in the made log drift apart, find gives npos and erase throws
  // std::out_of_range, so the test cannot pass without having removed the line.
  log.erase(log.find(lost), lost.size());
  const std::string cut = "[LAUNCHER] " + kUtcStart + ": 进程输出监控";
  // The cut text is the beginning of the record it is put in front of, so the whole record still
  // follows and closes the monitoring. The search uses the longer text, which the cut line does
  // not contain.
  log.insert(log.find("[LAUNCHER] " + kUtcStart + ": 进程输出监控完成"), cut + "\n");
  const LogSummary summary = summarize(log);
  ASSERT_EQ(summary.sessions.size(), 1u);
  EXPECT_EQ(summary.sessions[0].ending, Ending::Exited);
  EXPECT_EQ(summary.sessions[0].status, 7);
  EXPECT_EQ(summary.sessions[0].stdoutLines, 1u);
  // Only the cut line counts here. The lost record leaves nothing behind to count, and its absence
  // costs the session neither its status nor its output.
  EXPECT_EQ(summary.unrecognisedLines, 1u);
}

TEST(SessionTrackerTest, AWaitFailureEndsLikeASignal) {
  std::string log = completeSession(kUtcStart, "", -1);
  const std::string done = "[LAUNCHER] " + kUtcStart + ": 进程输出监控完成，等待进程结束...\n";
  // The failure is written twice, as an [ERROR] line and as a [LAUNCHER] record, directly after
  // the record that announces the wait. Both must be known kinds, or the count of unrecognised
  // lines below would not be 0.
  log.insert(log.find(done) + done.size(),
             "[ERROR] 进程等待失败: wait: No child processes\n[LAUNCHER] " + kUtcStart +
                 ": 进程等待失败: wait: No child processes\n");
  const LogSummary summary = summarize(log);
  ASSERT_EQ(summary.sessions.size(), 1u);
  EXPECT_EQ(summary.sessions[0].ending, Ending::Signal);
  // The -1 handed to completeSession is read back as 255, its low eight bits, which is the form an
  // exit status has.
  EXPECT_EQ(summary.sessions[0].status, 255);
  EXPECT_EQ(summary.unrecognisedLines, 0u);
}

TEST(SessionTrackerTest, WhatComesBeforeTheFirstSessionIsCountedApart) {
  const LogSummary summary =
      summarize("some other program's text\n\n" + completeSession(kUtcStart) + "garbage\n");
  ASSERT_EQ(summary.sessions.size(), 1u);
  // Two lines stand before the header, but the empty one is not counted. The stray line after the
  // session goes to the other counter, so neither count hides the other.
  EXPECT_EQ(summary.linesBeforeFirstSession, 1u);
  EXPECT_EQ(summary.unrecognisedLines, 1u);
  EXPECT_EQ(summary.sessions[0].ending, Ending::Exited);
}

TEST(SessionTrackerTest, ManyKilledLaunchersInARowEachEndUnfinished) {
  // Killed while relaying: no closing block, and the next header follows.
  const std::string full = completeSession(kUtcStart, stdoutRecord("k"));
  // Everything from the end-of-monitoring record on is dropped: the header and the one stdout
  // record stay, the exit status goes.
  const std::string killed =
      full.substr(0, full.find("[LAUNCHER] " + kUtcStart + ": 进程输出监控完成"));
  std::string log;
  for (int i = 0; i < 12; ++i)
    log += killed;
  log += completeSession(kUtcStart, stdoutRecord("a") + stdoutRecord("b"), 0);
  const LogSummary summary = summarize(log);
  // Twelve cut sessions and the complete one after them.
  ASSERT_EQ(summary.sessions.size(), 13u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(summary.sessions[i].ending, Ending::Unfinished) << i;
    EXPECT_EQ(summary.sessions[i].stdoutLines, 1u) << i;
    // A header that follows an unfinished session must not by itself make the two overlap. Nothing
    // of the earlier session comes after it here, unlike in the test with the joined record below.
    EXPECT_FALSE(summary.overlaps(summary.sessions[i])) << i;
  }
  EXPECT_EQ(summary.sessions[12].ending, Ending::Exited);
  // Both records belong to the last session; none is credited to one of the twelve still open
  // before it.
  EXPECT_EQ(summary.sessions[12].stdoutLines, 2u);
  EXPECT_FALSE(summary.overlaps(summary.sessions[12]));
}

TEST(SessionTrackerTest, ARecordJoinedOntoNoticesIsReadAsALineOfItsOwn) {
  // Session 1 still relays while session 2 runs to its end and sweeps; the
  // notice has no line feed, so session 1's next record joins its line.
  const std::string second = completeSession(kUtcStart, "", 0, "进程 Mivo 已结束");
  std::string first = completeSession(kUtcStart, stdoutRecord("one") + stdoutRecord("two"), 4);
  const size_t split = first.find(stdoutRecord("two"));
  // The order is session 1's header and "one", all of session 2 with its notice, then "two" and
  // session 1's closing block. Session 1 can only get its second line and status 4 if the reader
  // goes back to it after session 2 has ended.
  const std::string log = first.substr(0, split) + second + first.substr(split);
  const LogSummary summary = summarize(log);
  ASSERT_EQ(summary.sessions.size(), 2u);
  EXPECT_EQ(summary.sessions[0].stdoutLines, 2u);
  EXPECT_EQ(summary.sessions[0].status, 4);
  EXPECT_EQ(summary.sessions[1].swept, 1u);
  EXPECT_EQ(summary.sessions[1].status, 0);
  EXPECT_TRUE(summary.overlaps(summary.sessions[0]));
  // The joined line has to yield two things, the notice (swept is 1) and the record "two" (session
  // 1 has 2 stdout lines), with no remainder left over as unrecognised.
  EXPECT_EQ(summary.unrecognisedLines, 0u);
}

} // namespace FILE_LOCAL
} // namespace mivolog
