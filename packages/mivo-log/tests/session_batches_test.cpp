// The tracker handing sessions on in batches, as the views read a log in
// constant memory: the same sessions as when it keeps them all, each batch
// closed on itself.
#include "hand_made_log.h"
#include "summary_json.h"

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
    // renderJsonLines takes positions within the batch, not session numbers, so they start at 0
    // again for each batch.
    std::vector<size_t> all(batch.sessions.size());
    for (size_t i = 0; i < all.size(); ++i)
      all[i] = i;
    json += renderJsonLines(batch, all);
  });
  size_t at = 0;
  while (at < log.size()) {
    // Without a final line feed find gives npos, and min turns that into the log's end; `at` then
    // passes the size and the loop stops.
    const size_t end = std::min(log.find('\n', at), log.size());
    tracker.addLine(std::string_view(log).substr(at, end - at), at);
    at = end + 1;
  }
  // The totals are compared only after finish, whose summary must hold no sessions itself, just
  // the count of those handed on.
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
  // Cutting one whole session at its monitoring-done record gives a head that never ends and a
  // closing block with status 3; joined again they are the same session.
  const std::string head =
      whole.substr(0, whole.find("[LAUNCHER] " + kUtcStart + ": 进程输出监控完成"));
  const std::string closing = whole.substr(head.size());
  struct Case {
    const char* name;
    std::string log;
    size_t batches;
  };
  // The last case has three sessions in two batches: the interleaved pair must stay together, and
  // the one after it starts a batch of its own.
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
    std::vector<size_t> every(all.sessions.size());
    for (size_t i = 0; i < every.size(); ++i)
      every[i] = i;
    // Equal text shows that batching changes neither the order, the numbers nor any rendered
    // field.
    EXPECT_EQ(json, renderJsonLines(all, every)) << c.name;
    EXPECT_EQ(batches.size(), c.batches) << c.name;
    for (const LogSummary& batch : batches) {
      ASSERT_FALSE(batch.sessions.empty()) << c.name;
      EXPECT_TRUE(batch.sessions.front().startedAlone) << c.name;
      for (const SessionSummary& s : batch.sessions) {
        const SessionExtra* extra = batch.extraOf(s);
        // An overlap may only name a session between the batch's first and last numbers, so a
        // batch can be read without its neighbours; a session with no extra data has no overlaps
        // to check.
        for (uint32_t other : extra != nullptr ? extra->overlaps : std::vector<uint32_t>{})
          EXPECT_TRUE(other >= batch.sessions.front().number &&
                      other <= batch.sessions.back().number)
              << c.name << ": session " << s.number << " overlaps " << other;
      }
    }
  }
}

} // namespace FILE_LOCAL
} // namespace mivolog
