// The tracker handing sessions on in batches, as the views read a log in
// constant memory: the same sessions as when it keeps them all, each batch
// closed on itself.
#include "hand_made_log.h"
#include "reader_test_support.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

using testing::completeSession;

using testing::kUtcStart;

std::string out(const std::string& text) {
  return fillFormat(logformat::kStdoutRecord, {kUtcStart, text});
}

// The sessions of `log` in batches, and the JSON of each batch.
std::vector<LogSummary> batchesOf(const std::string& log, std::string& json) {
  std::vector<LogSummary> batches;
  SessionTracker tracker(1, [&](const LogSummary& batch) {
    batches.push_back(batch);
    json += testing::jsonOf(batch);
  });
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = std::min(log.find('\n', at), log.size());
    tracker.addLine(std::string_view(log).substr(at, end - at), at);
    at = end + 1;
  }
  const LogSummary counts = tracker.finish(log.size());
  EXPECT_TRUE(counts.sessions.empty());
  size_t total = 0;
  for (const LogSummary& batch : batches)
    total += batch.sessions.size();
  EXPECT_EQ(counts.sessionCount, total);
  return batches;
}

TEST(SessionBatchesTest, BatchesHoldWhatTheWholeLogHolds) {
  const std::string whole = completeSession(kUtcStart, out("a"), 3);
  const std::string head =
      whole.substr(0, whole.find("[LAUNCHER] " + kUtcStart + ": 进程输出监控完成"));
  const std::string closing = whole.substr(head.size());
  struct Case {
    const char* name;
    std::string log;
    size_t batches;
  };
  const Case cases[] = {
      {"one after another",
       whole + whole + completeSession(kUtcStart, "", 0, "进程 Mivo 已结束") + whole, 4},
      {"a killed launcher and its neighbours", whole + head + whole + whole + whole + whole + whole,
       3},
      {"two at once, then one alone", head + out("x") + head + out("y") + closing + closing + whole,
       2},
  };
  for (const Case& c : cases) {
    std::string json;
    const std::vector<LogSummary> batches = batchesOf(c.log, json);
    const LogSummary all = testing::summarize(c.log);
    EXPECT_EQ(json, testing::jsonOf(all)) << c.name;
    EXPECT_EQ(batches.size(), c.batches) << c.name;
    for (const LogSummary& batch : batches) {
      ASSERT_FALSE(batch.sessions.empty()) << c.name;
      EXPECT_TRUE(batch.sessions.front().startedAlone) << c.name;
      for (const SessionSummary& s : batch.sessions) {
        const SessionExtra* extra = batch.extraOf(s);
        for (uint32_t other : extra != nullptr ? extra->overlaps : std::vector<uint32_t>{})
          EXPECT_TRUE(other >= batch.sessions.front().number &&
                      other <= batch.sessions.back().number)
              << c.name << ": session " << s.number << " overlaps " << other;
      }
    }
  }
}

TEST(SessionBatchesTest, AChainOfOverlapsIsHandedOnInPartsOfBoundedSize) {
  // Each session starts before the one before it has ended: no moment when
  // none is open, however long the log.
  const std::string whole = completeSession(kUtcStart, out("a"), 3);
  const std::string head =
      whole.substr(0, whole.find("[LAUNCHER] " + kUtcStart + ": 进程输出监控完成"));
  const std::string closing = whole.substr(head.size());
  // The next header and its first records, then this one's closing block,
  // which only this one can take: both proved alive at once.
  const size_t started = head.find('\n', head.find('\n', head.find('\n', 1) + 1) + 1) + 1;
  std::string log = head;
  for (int i = 0; i < 3000; ++i)
    log += head.substr(0, started) + closing + head.substr(started);
  log += closing;
  std::string json;
  const std::vector<LogSummary> batches = batchesOf(log, json);
  ASSERT_GT(batches.size(), 2u);
  for (const LogSummary& batch : batches)
    EXPECT_LE(batch.sessions.size(), 1024u + 8u);
  const LogSummary all = testing::summarize(log);
  EXPECT_TRUE(all.overlaps(all.sessions[1500]));
  EXPECT_EQ(all.sessions.size(), 3001u);
  EXPECT_EQ(json, testing::jsonOf(all));

  // The program says so.
  launcher::testing::TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  launcher::testing::writeFile(path, log);
  const launcher::testing::ProcessResult read = testing::runReader({"--json", path});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(testing::linesOf(read.out).size(), 3001u);
  EXPECT_NE(read.err.find("mivo-log: note: sessions overlap in a chain, with no moment when none "
                          "was open: to keep its memory bounded, mivo-log read them in parts ("),
            std::string::npos)
      << read.err;
}

} // namespace FILE_LOCAL
} // namespace mivolog
