// The errors view on logs made by hand: which lines are error texts, whose
// they are, how they group, and what a hostile log cannot make it keep.
#include "error_collector.h"
#include "errors_view.h"
#include "hand_made_log.h"
#include "reader_test_support.h"
#include "session_select.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

namespace lf = logformat;
using testing::completeSession;

// The filled record ends in a newline, so records can be joined into a session's output as they
// are; a test that hands a single line to the collector has to drop that last byte.
std::string stderrLine(const std::string& stamp, const std::string& text) {
  return fillFormat(lf::kStderrRecord, {stamp, text});
}

std::string launcherRecord(const std::string& stamp, std::string_view message) {
  return fillFormat(lf::kLauncherRecord, {stamp, message});
}

// The groups, one line each: kind|count|sessions|first|last|example.
std::vector<std::string> rendered(const ErrorGroups& groups) {
  // Keeps the order that sorted() gives, so comparing the rows also checks how the groups are
  // ranked.
  std::vector<std::string> out;
  for (const ErrorGroup* g : groups.sorted())
    out.push_back(std::string(errorKindName(g->kind)) + "|" + std::to_string(g->count) + "|" +
                  std::to_string(g->sessions) + "|" + g->first.text() + "|" + g->last.text() + "|" +
                  g->example);
  return out;
}

// The groups of `log`'s sessions at `chosen` (all when empty), one line
// each: kind|count|sessions|first|last|text.
std::vector<std::string> groupsOf(const std::string& log, std::vector<size_t> chosen = {},
                                  size_t maxGroups = ErrorGroups::kMaxGroups,
                                  ErrorGroups* keep = nullptr) {
  // The log is read twice: once here for its sessions, so that the choice is known to the
  // collector from the start, and once below for its lines.
  const LogSummary summary = testing::summarize(log);
  if (chosen.empty()) {
    for (size_t i = 0; i < summary.sessions.size(); ++i)
      chosen.push_back(i);
  }
  // When `keep` is given, its own bound applies and `maxGroups` has no effect, so a caller that
  // wants a smaller bound must build `keep` with it.
  ErrorGroups local(maxGroups);
  ErrorGroups& groups = keep != nullptr ? *keep : local;
  ErrorCollector collector(summary, chosen, groups);
  SessionTracker tracker;
  for (size_t at = 0; at < log.size();) {
    // The last line may lack a newline: find() then returns npos and min() turns it into the log's
    // size. For "a\nb" the lines end at 1 and 3, and `at` becomes 4, which stops the loop.
    const size_t end = std::min(log.find('\n', at), log.size());
    const std::string_view line = std::string_view(log).substr(at, end - at);
    // The tracker must see the line first, because lastOwner() speaks of the line added last. In
    // the other order each line would be credited to the owner of the one before it.
    tracker.addLine(line, at);
    collector.take(line, tracker.lastOwner());
    at = end + 1;
  }
  return rendered(groups);
}

// Three rising times, one for each session, so that the first and last columns tell which session
// a text came from. The fatal line in the next test has the same clock time as t3.
const std::string t1 = "2026-12-16T10:26:18+08:00";
const std::string t2 = "2026-12-16T10:27:05+08:00";
const std::string t3 = "2026-12-16T10:28:40+08:00";

TEST(ErrorsTest, EveryKindIsFoundAndTimed) {
  // This message is used twice in the third session, in an error record and in the fatal line
  // after it. The kinds differ, so two groups are expected from it.
  const std::string missing = fillFormat(lf::kRuntimeMissing, {"/A/nodejs/node"});
  const std::string log =
      completeSession(t1,
                      stderrLine(t1, "Error: connect ECONNREFUSED 127.0.0.1:443") +
                          fillFormat(lf::kStdoutErrorRecord, {t1, lf::kLineTooLong}) +
                          launcherRecord(t1, fillFormat(lf::kStdoutScanError, {lf::kLineTooLong})),
                      1,
                      // A failed kill, its stack a frame a line, the next
                      // failure joined onto the last frame.
                      "强制结束进程出错: Operation not permitted堆栈信息: [0x40db8d]\n"
                      "[0x403831]强制结束进程出错: No such process堆栈信息: [0x40db8d]\n"
                      "[0x403831]") +
      "\n" + completeSession(t2, stderrLine(t2, "Error: connect ECONNREFUSED 10.0.4.17:443"), 1) +
      fillFormat(lf::kSessionHeader, {t3}) + launcherRecord(t3, lf::kLauncherStarted) +
      launcherRecord(t3, fillFormat(lf::kErrorRecord, {missing})) + "2026/12/16 10:28:40 " +
      missing + "\n";
  // The two refused connections differ only in numbers, so they make one group with the first
  // address as its example and the times of both sessions. The other groups have one text each and
  // stand in log order.
  const std::vector<std::string> expected = {
      "stderr|2|2|" + t1 + "|" + t2 + "|Error: connect ECONNREFUSED 127.0.0.1:443",
      // The scan error record repeats the error record: not counted again.
      "error|1|1|" + t1 + "|" + t1 + "|[STDOUT ERROR] " + std::string(lf::kLineTooLong),
      // A notice takes the time of the launcher's last record before it.
      "kill-failure|1|1|" + t1 + "|" + t1 + "|强制结束进程出错: Operation not permitted",
      "kill-failure|1|1|" + t1 + "|" + t1 + "|强制结束进程出错: No such process",
      "error|1|1|" + t3 + "|" + t3 + "|错误: " + missing,
      "fatal|1|1|" + t3 + "|" + t3 + "|" + missing,
  };
  EXPECT_EQ(groupsOf(log), expected);
}

TEST(ErrorsTest, OnlyTheChosenSessionsCount) {
  const std::string log =
      completeSession(t1, stderrLine(t1, "Error: a 1")) +
      completeSession(t2, stderrLine(t2, "Error: a 2") + stderrLine(t2, "Error: a 3")) +
      completeSession(t3, stderrLine(t3, "Error: b"));
  // The choice is by index, so 1 is the second session. The example is "a 2", the first text met
  // in the chosen session, though "a 1" of the same shape stands earlier in the log.
  EXPECT_EQ(groupsOf(log, {1}),
            std::vector<std::string>{"stderr|2|1|" + t2 + "|" + t2 + "|Error: a 2"});
  EXPECT_EQ(groupsOf(log, {0, 2}),
            (std::vector<std::string>{"stderr|1|1|" + t1 + "|" + t1 + "|Error: a 1",
                                      "stderr|1|1|" + t3 + "|" + t3 + "|Error: b"}));
  // The updater's standard output is no error, nor are the launcher's own records.
  EXPECT_TRUE(
      groupsOf(completeSession(t1, fillFormat(lf::kStdoutRecord, {t1, "Error: x"}))).empty());
}

TEST(ErrorsTest, MostFrequentFirstTiesInLogOrder) {
  std::string output;
  for (const char* text : {"z", "y 1", "x", "y 2", "x", "y 3"})
    output += stderrLine(t1, text);
  // "y 1", "y 2" and "y 3" share one shape and count 3, so they come before x with 2 and z with 1,
  // although z is first in the log.
  EXPECT_EQ(groupsOf(completeSession(t1, output)),
            (std::vector<std::string>{"stderr|3|1|" + t1 + "|" + t1 + "|y 1",
                                      "stderr|2|1|" + t1 + "|" + t1 + "|x",
                                      "stderr|1|1|" + t1 + "|" + t1 + "|z"}));
}

TEST(ErrorsTest, AHostileLogCannotGrowTheGroups) {
  // Every line a shape of its own: letters, not numbers, differ.
  std::string output;
  // The capital runs through 26 letters and the small letter changes after each round: Aa to Za,
  // then Ab to Xb, which makes 50 different shapes.
  for (int i = 0; i < 50; ++i)
    output += stderrLine(t1, "Error " + std::string(1, static_cast<char>('A' + i % 26)) +
                                 std::string(1, static_cast<char>('a' + i / 26)));
  // Repeats the first shape once the groups are full: a text whose group exists must still be
  // counted there.
  output += stderrLine(t1, "Error Aa");
  ErrorGroups groups(10);
  const std::vector<std::string> rows = groupsOf(completeSession(t1, output), {}, 10, &groups);
  EXPECT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front(), "stderr|2|1|" + t1 + "|" + t1 + "|Error Aa");
  EXPECT_EQ(groups.texts(), 51u);
  // Of the 51 texts, 10 opened a group and the repeated "Error Aa" joined one, which leaves 40.
  EXPECT_EQ(groups.overflowTexts(), 40u);
  std::string table;
  writeErrorTable(groups, 1, false, [&table](std::string_view text) { table.append(text); });
  EXPECT_NE(
      table.find("\nand 40 more texts of other shapes, not grouped: at most 10 groups are kept\n"
                 "total: 10 groups of 51 error texts in 1 session\n"),
      std::string::npos)
      << table;

  // A long line's example and shape are cut.
  ErrorGroups long_;
  // The two texts differ only in their last byte, far beyond the cut, so they fall into one group
  // of 2.
  groupsOf(completeSession(t1, stderrLine(t1, std::string(100000, 'x') + "1") +
                                   stderrLine(t1, std::string(100000, 'x') + "2")),
           {}, ErrorGroups::kMaxGroups, &long_);
  ASSERT_EQ(long_.size(), 1u);
  EXPECT_EQ(long_.sorted().front()->count, 2u);
  EXPECT_EQ(long_.sorted().front()->example, std::string(ErrorGroups::kMaxExampleBytes, 'x') + "…");
}

TEST(ErrorsTest, SessionsThatRanAtOnceAreCountedOnce) {
  // Two launchers at once interleave their lines.
  ErrorGroups groups;
  LogStamp stamp;
  ASSERT_TRUE(stamp.assign(t1));
  // Eight texts from sessions 1, 2, 3 and 9, so 4 are expected. Comparing each session only with
  // the one before it would give 8, since no two neighbours are equal.
  for (uint32_t session : {1, 2, 1, 2, 3, 1, 9, 2})
    groups.add(ErrorKind::Stderr, "Error: " + std::to_string(session), session, stamp);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups.sorted().front()->count, 8u);
  EXPECT_EQ(groups.sorted().front()->sessions, 4u);
}

TEST(ErrorsTest, ALineOfSeveralSessionsCountsOnceIfOneIsChosen) {
  const std::string log = completeSession(t1) + completeSession(t2) + completeSession(t3);
  const LogSummary summary = testing::summarize(log);
  const std::string line =
      stderrLine(t2, "Error: shared").substr(0, stderrLine(t2, "Error: shared").size() - 1);
  struct Case {
    // Indices from 0, whereas the three numbers below are session numbers from 1. The text goes to
    // the newest chosen session in the shared range: with {0, 2} chosen and sessions 2 to 3
    // sharing, that is 3; with {0} chosen none of them is, so nothing is counted.
    std::vector<size_t> chosen;
    uint32_t sharedFirst, newest;
    uint32_t countedTo; // 0: not counted
  };
  const Case cases[] = {
      {{0, 1, 2}, 1, 2, 2}, {{0}, 1, 2, 1},    {{1}, 1, 2, 2},
      {{2}, 1, 2, 0},       {{0, 2}, 2, 3, 3}, {{0}, 2, 3, 0},
  };
  for (const Case& c : cases) {
    ErrorGroups groups;
    ErrorCollector collector(summary, c.chosen, groups);
    // The owner is filled in by hand, not taken from a tracker, so that each range can be tried
    // with the same line.
    LineOwner owner;
    owner.shared = true;
    owner.sharedFirst = c.sharedFirst;
    owner.session = c.newest;
    collector.take(line, owner);
    SCOPED_TRACE(std::to_string(c.sharedFirst) + " to " + std::to_string(c.newest));
    ASSERT_EQ(groups.size(), c.countedTo == 0 ? 0u : 1u);
    if (c.countedTo != 0) {
      EXPECT_EQ(groups.sorted().front()->recentSessions.front(), c.countedTo);
    }
  }
}

TEST(ErrorsTest, ChosenBatchByBatchTheCollectorHoldsNoSessionsItNeedNot) {
  // Many sessions, each with its error texts; every third one fails. Read
  // once, the sessions chosen as their batches end: the same groups as with
  // the choice known beforehand, and nothing held beyond a batch (or the
  // last N sessions chosen).
  std::string log;
  constexpr int kSessions = 300;
  for (int i = 0; i < kSessions; ++i) {
    // Sessions start one second apart, with the seconds padded to two digits: i = 65 gives
    // 10:11:05, and the last one, i = 299, gives 10:14:59.
    const std::string stamp = "2026-12-16T10:" + std::to_string(10 + i / 60) + ":" +
                              (i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + "+08:00";
    log += completeSession(stamp,
                           stderrLine(stamp, "Error: request " + std::to_string(i) + " failed") +
                               stderrLine(stamp, "warning: slow " + std::to_string(i % 7)),
                           i % 3 == 0 ? 1 : 0) +
           "\n";
  }
  struct Case {
    bool failed;
    std::optional<uint64_t> last;
    // Each session writes two error texts of different shapes, hence the factor 2 in the limits.
    // Without --last nothing may remain after a batch; with --last 1000, more than the log has,
    // all 300 sessions may be held.
    size_t mostHeld; // after a batch
  };
  for (const Case& c : {Case{false, {}, 0}, Case{true, {}, 0}, Case{false, 3, 2 * 3},
                        Case{true, 2, 2 * 2}, Case{false, 1000, 2 * kSessions}}) {
    SCOPED_TRACE(std::string(c.failed ? "--failed " : "") +
                 (c.last ? "--last " + std::to_string(*c.last) : ""));
    Options options;
    options.failed = c.failed;
    options.last = c.last;
    ErrorGroups batched;
    ErrorCollector collector(options, batched);
    size_t mostHeld = 0;
    // The callback refers to the collector and to `mostHeld`, so both are declared before the
    // tracker. The held entries are measured right after each batch, when those no longer needed
    // should be gone.
    SessionTracker tracker(1, [&](const LogSummary& batch) {
      collector.batch(batch);
      mostHeld = std::max(mostHeld, collector.heldEntries());
    });
    for (size_t at = 0; at < log.size();) {
      const size_t end = std::min(log.find('\n', at), log.size());
      const std::string_view line = std::string_view(log).substr(at, end - at);
      tracker.addLine(line, at);
      collector.take(line, tracker.lastOwner());
      at = end + 1;
    }
    // The tracker finishes first, so that a batch it still hands out reaches the collector before
    // finish() returns the number of sessions chosen.
    tracker.finish(log.size());
    const uint64_t chosenCount = collector.finish();
    EXPECT_LE(mostHeld, c.mostHeld);

    const LogSummary summary = testing::summarize(log);
    const std::vector<size_t> chosen = selectSessions(summary, options);
    EXPECT_EQ(chosenCount, chosen.size());
    ErrorGroups beforehand;
    // groupsOf() takes an empty choice to mean all sessions. Each case here chooses at least two,
    // so that rule does not blur the comparison.
    std::vector<size_t> indices = chosen;
    const std::vector<std::string> expected =
        groupsOf(log, indices, ErrorGroups::kMaxGroups, &beforehand);
    EXPECT_EQ(rendered(batched), expected);
    EXPECT_EQ(batched.texts(), beforehand.texts());
  }
}

TEST(ErrorsTest, JsonLinesHoldEveryFieldWhateverTheBytes) {
  ErrorGroups groups;
  LogStamp stamp;
  ASSERT_TRUE(stamp.assign(t1));
  // The length is given because the text is raw bytes: a, the quote, escape, [, 2, J and 0xff make
  // 7. The last is not valid UTF-8.
  groups.add(ErrorKind::Stderr, std::string("a\"\x1b[2J\xff", 7), 4, stamp);
  groups.add(ErrorKind::KillFailure, "强制结束进程出错: gone", 5, LogStamp());
  std::string json;
  writeErrorJsonLines(groups, [&json](std::string_view text) { json.append(text); });
  // The invalid byte becomes the replacement character, bytes ef bf bd, and the empty stamp of the
  // second group becomes null for both times.
  EXPECT_EQ(json, "{\"kind\":\"stderr\",\"text\":\"a\\\"\\u001b[2J\xef\xbf\xbd\",\"count\":1,"
                  "\"sessions\":1,\"first\":\"" +
                      t1 + "\",\"last\":\"" + t1 +
                      "\"}\n"
                      "{\"kind\":\"kill-failure\",\"text\":\"强制结束进程出错: gone\",\"count\":1,"
                      "\"sessions\":1,\"first\":null,\"last\":null}\n");
  std::string error;
  EXPECT_TRUE(testing::isJsonLines(json, error)) << error;
  // The table escapes what the terminal would act on.
  std::string table;
  writeErrorTable(groups, 2, false, [&table](std::string_view text) { table.append(text); });
  EXPECT_NE(table.find("a\"\\x1b[2J\\xff\n"), std::string::npos) << table;
}

} // namespace FILE_LOCAL
} // namespace mivolog
