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

std::string stderrLine(const std::string& stamp, const std::string& text) {
  return fillFormat(lf::kStderrRecord, {stamp, text});
}

std::string launcherRecord(const std::string& stamp, std::string_view message) {
  return fillFormat(lf::kLauncherRecord, {stamp, message});
}

// The groups, one line each: kind|count|sessions|first|last|example.
std::vector<std::string> rendered(const ErrorGroups& groups) {
  std::vector<std::string> out;
  for (const ErrorGroup* g : groups.sorted())
    out.push_back(std::string(errorKindName(g->kind)) + "|" + std::to_string(g->count) + "|" +
                  std::to_string(g->sessions.count()) + "|" + g->first.text() + "|" +
                  g->last.text() + "|" + g->example);
  return out;
}

// The groups of `log`'s sessions at `chosen` (all when empty), one line
// each: kind|count|sessions|first|last|text.
std::vector<std::string> groupsOf(const std::string& log, std::vector<size_t> chosen = {},
                                  size_t maxGroups = ErrorGroups::kMaxGroups,
                                  ErrorGroups* keep = nullptr) {
  const LogSummary summary = testing::summarize(log);
  if (chosen.empty()) {
    for (size_t i = 0; i < summary.sessions.size(); ++i)
      chosen.push_back(i);
  }
  ErrorGroups local(maxGroups);
  ErrorGroups& groups = keep != nullptr ? *keep : local;
  ErrorCollector collector(summary, chosen, groups);
  SessionTracker tracker;
  for (size_t at = 0; at < log.size();) {
    const size_t end = std::min(log.find('\n', at), log.size());
    const std::string_view line = std::string_view(log).substr(at, end - at);
    tracker.addLine(line, at);
    collector.take(line, tracker.lastOwner());
    at = end + 1;
  }
  return rendered(groups);
}

const std::string t1 = "2026-12-16T10:26:18+08:00";
const std::string t2 = "2026-12-16T10:27:05+08:00";
const std::string t3 = "2026-12-16T10:28:40+08:00";

TEST(ErrorsTest, EveryKindIsFoundAndTimed) {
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
  const std::vector<std::string> expected = {
      "stderr|2|2|" + t1 + "|" + t2 + "|Error: connect ECONNREFUSED 127.0.0.1:443",
      // The scan error record repeats the error record: not counted again.
      "error|1|1|" + t1 + "|" + t1 + "|[STDOUT ERROR] " + std::string(lf::kLineTooLong),
      // A notice takes the time of the launcher's last record before it.
      "kill-failure|1|1|" + t1 + "|" + t1 + "|强制结束进程出错: Operation not permitted",
      "kill-failure|1|1|" + t1 + "|" + t1 + "|强制结束进程出错: No such process",
      // A fatal stop once, from its record, not again from its diagnostic line.
      "fatal|1|1|" + t3 + "|" + t3 + "|" + missing,
  };
  EXPECT_EQ(groupsOf(log), expected);
}

TEST(ErrorsTest, OnlyTheChosenSessionsCount) {
  const std::string log =
      completeSession(t1, stderrLine(t1, "Error: a 1")) +
      completeSession(t2, stderrLine(t2, "Error: a 2") + stderrLine(t2, "Error: a 3")) +
      completeSession(t3, stderrLine(t3, "Error: b"));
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
  EXPECT_EQ(groupsOf(completeSession(t1, output)),
            (std::vector<std::string>{"stderr|3|1|" + t1 + "|" + t1 + "|y 1",
                                      "stderr|2|1|" + t1 + "|" + t1 + "|x",
                                      "stderr|1|1|" + t1 + "|" + t1 + "|z"}));
}

TEST(ErrorsTest, AHostileLogCannotGrowTheGroups) {
  // Every line a shape of its own: letters, not numbers, differ.
  std::string output;
  for (int i = 0; i < 50; ++i)
    output += stderrLine(t1, "Error " + std::string(1, static_cast<char>('A' + i % 26)) +
                                 std::string(1, static_cast<char>('a' + i / 26)));
  output += stderrLine(t1, "Error Aa");
  ErrorGroups groups(10);
  const std::vector<std::string> rows = groupsOf(completeSession(t1, output), {}, 10, &groups);
  EXPECT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front(), "stderr|2|1|" + t1 + "|" + t1 + "|Error Aa");
  EXPECT_EQ(groups.texts(), 51u);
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
  for (uint32_t session : {1, 2, 1, 2, 3, 1, 9, 2})
    groups.add(ErrorKind::Stderr, "Error: " + std::to_string(session), session, stamp);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups.sorted().front()->count, 8u);
  EXPECT_EQ(groups.sorted().front()->sessions.count(), 4u);
}

TEST(ErrorsTest, ALineOfSeveralSessionsCountsOnceIfOneIsChosen) {
  const std::string log = completeSession(t1) + completeSession(t2) + completeSession(t3);
  const LogSummary summary = testing::summarize(log);
  const std::string line =
      stderrLine(t2, "Error: shared").substr(0, stderrLine(t2, "Error: shared").size() - 1);
  struct Case {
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
    LineOwner owner;
    owner.shared = true;
    owner.sharedFirst = c.sharedFirst;
    owner.session = c.newest;
    collector.take(line, owner);
    SCOPED_TRACE(std::to_string(c.sharedFirst) + " to " + std::to_string(c.newest));
    ASSERT_EQ(groups.size(), c.countedTo == 0 ? 0u : 1u);
    if (c.countedTo != 0) {
      EXPECT_EQ(groups.sorted().front()->sessions.lowest(2),
                std::vector<uint64_t>{sessionKey(1, c.countedTo)});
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
    tracker.finish(log.size());
    const uint64_t chosenCount = collector.finish();
    EXPECT_LE(mostHeld, c.mostHeld);

    const LogSummary summary = testing::summarize(log);
    const std::vector<size_t> chosen = selectSessions(summary, options);
    EXPECT_EQ(chosenCount, chosen.size());
    ErrorGroups beforehand;
    std::vector<size_t> indices = chosen;
    const std::vector<std::string> expected =
        groupsOf(log, indices, ErrorGroups::kMaxGroups, &beforehand);
    EXPECT_EQ(rendered(batched), expected);
    EXPECT_EQ(batched.texts(), beforehand.texts());
  }
}

TEST(ErrorsTest, SessionNumbersAreASetHeldInRuns) {
  struct Case {
    std::vector<uint32_t> added;
    std::vector<bool> isNew;
    std::vector<uint32_t> held;
  };
  const Case cases[] = {
      {{1, 2, 3}, {true, true, true}, {1, 2, 3}},
      {{3, 3, 1, 1}, {true, false, true, false}, {1, 3}},
      // Out of order: joins the run before, the run after, or both.
      {{1, 5, 2, 4, 3, 3}, {true, true, true, true, true, false}, {1, 2, 3, 4, 5}},
      {{10, 20, 30, 15, 25, 5, 31, 29},
       {true, true, true, true, true, true, true, true},
       {5, 10, 15, 20, 25, 29, 30, 31}},
      {{4294967295u, 4294967294u, 0}, {true, true, true}, {0, 4294967294u, 4294967295u}},
  };
  for (const Case& c : cases) {
    SessionNumbers numbers;
    size_t runsLeft = 100;
    for (size_t i = 0; i < c.added.size(); ++i)
      EXPECT_EQ(numbers.add(c.added[i], runsLeft), c.isNew[i]) << i;
    EXPECT_FALSE(numbers.cut());
    std::vector<uint32_t> held;
    numbers.forEach([&held](uint32_t number) { held.push_back(number); });
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(numbers.count(), c.held.size());
    EXPECT_EQ(numbers.lowest(2), std::vector<uint64_t>(c.held.begin(), c.held.begin() + 2));
  }
}

TEST(ErrorsTest, SessionNumbersTakeABoundedNumberOfRuns) {
  // Runs of 1-2, 4, 6: none left for 8; joining 2 and 4 with 3 gives one back.
  SessionNumbers numbers;
  size_t runsLeft = 3;
  for (uint32_t number : {1, 2, 4, 6})
    EXPECT_TRUE(numbers.add(number, runsLeft));
  EXPECT_EQ(runsLeft, 0u);
  EXPECT_TRUE(numbers.add(8, runsLeft));  // above all: counted, not kept
  EXPECT_FALSE(numbers.add(8, runsLeft)); // the same session's next text
  EXPECT_TRUE(numbers.cut());
  EXPECT_TRUE(numbers.add(3, runsLeft)); // joins two runs
  EXPECT_EQ(runsLeft, 1u);
  EXPECT_TRUE(numbers.add(10, runsLeft)); // kept again
  EXPECT_TRUE(numbers.add(5, runsLeft));  // joins two runs again
  EXPECT_EQ(runsLeft, 1u);
  std::vector<uint32_t> held;
  numbers.forEach([&held](uint32_t number) { held.push_back(number); });
  EXPECT_EQ(held, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 10}));
  EXPECT_EQ(numbers.count(), 8u);

  // Errors in every other session, more than the cap on runs: the table and
  // the JSON say the numbers were cut, the totals are a lower bound.
  ErrorGroups groups(ErrorGroups::kMaxGroups, 4);
  LogStamp stamp;
  ASSERT_TRUE(stamp.assign(t1));
  for (uint32_t session = 1; session <= 9; session += 2)
    groups.add(ErrorKind::Stderr, "Error: x", session, stamp);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups.sorted().front()->sessions.count(), 5u);
  std::string table, json;
  writeErrorTable(groups, 9, false, [&table](std::string_view text) { table.append(text); });
  writeErrorJsonLines(groups, [&json](std::string_view text) { json.append(text); });
  EXPECT_NE(table.find("and not every session's number is kept"), std::string::npos) << table;
  EXPECT_NE(table.find("total: 1 group of 5 error texts in at least 5 of 9 sessions chosen\n"),
            std::string::npos)
      << table;
  EXPECT_NE(json.find("\"session_numbers\":[1,3],\"session_numbers_cut\":true,"), std::string::npos)
      << json;
}

TEST(ErrorsTest, TheTotalsCountTheSessionsWithErrorsAndEachGroupNamesItsSessions) {
  std::string log;
  const std::vector<std::string> errorOf = {"",           "Error: x 1", "", "Error: x 2", "",
                                            "Error: x 3", "Error: x 4", "", "Error: x 5"};
  for (const std::string& text : errorOf)
    log += completeSession(t1, text.empty() ? "" : stderrLine(t1, text));
  ErrorGroups groups;
  ASSERT_EQ(groupsOf(log, {}, ErrorGroups::kMaxGroups, &groups).size(), 1u);
  std::string table, json;
  writeErrorTable(groups, errorOf.size(), false,
                  [&table](std::string_view text) { table.append(text); });
  writeErrorJsonLines(groups, [&json](std::string_view text) { json.append(text); });
  EXPECT_NE(table.find("\nstderr      5         5  2,4,6,…  "), std::string::npos) << table;
  EXPECT_NE(table.find("\ntotal: 1 group of 5 error texts in 5 of 9 sessions chosen\n"),
            std::string::npos)
      << table;
  EXPECT_NE(json.find(",\"sessions\":5,\"session_numbers\":[2,4,6,7,9],"), std::string::npos)
      << json;
}

TEST(ErrorsTest, ALineEndingDoesNotSplitAText) {
  // A log made CRLF after it was written: each line keeps a CR before its
  // line feed, which the relay would have dropped.
  std::string crlf;
  for (const char c : completeSession(t2, stderrLine(t2, "DeprecationWarning: old 2"), 1)) {
    if (c == '\n')
      crlf += '\r';
    crlf += c;
  }
  const std::string log =
      completeSession(t1, stderrLine(t1, "DeprecationWarning: old 1") +
                              fillFormat(lf::kStdoutErrorRecord, {t1, lf::kLineTooLong})) +
      crlf + completeSession(t3, fillFormat(lf::kStdoutErrorRecord, {t3, lf::kLineTooLong}));
  EXPECT_EQ(groupsOf(log),
            (std::vector<std::string>{"stderr|2|2|" + t1 + "|" + t2 + "|DeprecationWarning: old 1",
                                      "error|2|2|" + t1 + "|" + t3 + "|[STDOUT ERROR] " +
                                          std::string(lf::kLineTooLong)}));
}

TEST(ErrorsTest, AFatalStopCountsOnce) {
  const std::string missing = fillFormat(lf::kRuntimeMissing, {"/A/nodejs/node"});
  const std::string record = launcherRecord(t1, fillFormat(lf::kErrorRecord, {missing}));
  const std::string diagnostic = "2026/12/16 10:26:18 " + missing + "\n";
  const std::string other = "2026/12/16 10:26:18 " + fillFormat(lf::kScriptMissing, {"/x"}) + "\n";
  const std::string start =
      fillFormat(lf::kSessionHeader, {t1}) + launcherRecord(t1, lf::kLauncherStarted);
  const std::string fatal = "fatal|1|1|" + t1 + "|" + t1 + "|" + missing;
  const std::string otherFatal =
      "fatal|1|1|" + t1 + "|" + t1 + "|" + fillFormat(lf::kScriptMissing, {"/x"});
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {start + record + diagnostic, {fatal}},
      {start + record, {fatal}},     // the log cut before its diagnostic line
      {start + diagnostic, {fatal}}, // its record lost
      {start + record + other, {fatal, otherFatal}},
      {start + record + diagnostic + start + record + diagnostic,
       {"fatal|2|2|" + t1 + "|" + t1 + "|" + missing}},
  };
  for (const auto& [log, expected] : cases)
    EXPECT_EQ(groupsOf(log), expected) << log;
}

TEST(ErrorsTest, JsonLinesHoldEveryFieldWhateverTheBytes) {
  ErrorGroups groups;
  LogStamp stamp;
  ASSERT_TRUE(stamp.assign(t1));
  groups.add(ErrorKind::Stderr, std::string("a\"\x1b[2J\xff", 7), 4, stamp);
  groups.add(ErrorKind::KillFailure, "强制结束进程出错: gone", 5, LogStamp());
  std::string json;
  writeErrorJsonLines(groups, [&json](std::string_view text) { json.append(text); });
  EXPECT_EQ(json, "{\"kind\":\"stderr\",\"text\":\"a\\\"\\u001b[2J\xef\xbf\xbd\",\"count\":1,"
                  "\"sessions\":1,\"session_numbers\":[4],\"first\":\"" +
                      t1 + "\",\"last\":\"" + t1 +
                      "\"}\n"
                      "{\"kind\":\"kill-failure\",\"text\":\"强制结束进程出错: gone\",\"count\":1,"
                      "\"sessions\":1,\"session_numbers\":[5],\"first\":null,\"last\":null}\n");
  std::string error;
  EXPECT_TRUE(testing::isJsonLines(json, error)) << error;
  // The table escapes what the terminal would act on.
  std::string table;
  writeErrorTable(groups, 2, false, [&table](std::string_view text) { table.append(text); });
  EXPECT_NE(table.find("a\"\\x1b[2J\\xff\n"), std::string::npos) << table;
}

} // namespace FILE_LOCAL
} // namespace mivolog
