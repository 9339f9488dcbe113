/*
 * Checks which sessions the reader's filter options choose from a log made by hand. Each check
 * sends command-line arguments through the real option parser and the session selection, then
 * compares session numbers. The five sessions differ in UTC offset, exit status and kind of
 * failure, so that dates, moments and failures each pick a different set.
 */
#include "hand_made_log.h"
#include "session_select.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

using testing::completeSession;

std::vector<uint32_t> chosenNumbers(const LogSummary& log,
                                    std::vector<std::string_view> arguments) {
  const ParsedOptions parsed = parseOptions(arguments);
  // EXPECT and not ASSERT, since ASSERT can only be used in functions that return void.
  EXPECT_EQ(parsed.error, "");
  std::vector<uint32_t> numbers;
  for (size_t index : selectSessions(log, parsed.options))
    numbers.push_back(log.sessions[index].number);
  return numbers;
}

TEST(FilterTest, SinceUntilLastAndFailed) {
  // Makes session 3 count as failed although it exits with 0, as the kill failure does for session
  // 4.
  const std::string record = "[STDOUT ERROR] 2025-11-13T23:30:00-05:00: line too long\n";
  const LogSummary log = testing::summarize(
      completeSession("2025-11-12T08:00:00+08:00") +         // 1: 00:00Z on the 12th
      completeSession("2025-11-12T23:59:59+08:00", "", 3) +  // 2
      completeSession("2025-11-13T23:30:00-05:00", record) + // 3: 04:30Z on the 14th
      completeSession("2025-11-14T10:00:00Z", "", 0, "强制结束进程出错: x堆栈信息: y") + // 4
      completeSession("not a time"));                                                    // 5
  ASSERT_EQ(log.sessions.size(), 5u);
  using N = std::vector<uint32_t>;
  EXPECT_EQ(chosenNumbers(log, {}), (N{1, 2, 3, 4, 5}));
  EXPECT_EQ(chosenNumbers(log, {"--failed"}), (N{2, 3, 4}));
  // Dates as each session wrote its start.
  EXPECT_EQ(chosenNumbers(log, {"--since", "2025-11-13"}), (N{3, 4}));
  // The start of session 5 cannot be read as a time, so any date bound leaves it out, while --last
  // still counts it.
  EXPECT_EQ(chosenNumbers(log, {"--until", "2025-11-12"}), (N{1, 2}));
  EXPECT_EQ(chosenNumbers(log, {"--since", "2025-11-13", "--until", "2025-11-13"}), (N{3}));
  // Times as moments, bounds included.
  EXPECT_EQ(chosenNumbers(log, {"--since", "2025-11-14T04:30:00Z"}), (N{3, 4}));
  EXPECT_EQ(chosenNumbers(log, {"--since", "2025-11-14T04:30:00.001Z"}), (N{4}));
  EXPECT_EQ(chosenNumbers(log, {"--until", "2025-11-12T00:00:00Z"}), (N{1}));
  EXPECT_EQ(chosenNumbers(log, {"--until", "2025-11-11T23:59:59.999Z"}), (N{}));
  // --last takes the last of those the other filters chose.
  EXPECT_EQ(chosenNumbers(log, {"--last", "2"}), (N{4, 5}));
  EXPECT_EQ(chosenNumbers(log, {"--failed", "--last", "2"}), (N{3, 4}));
  EXPECT_EQ(chosenNumbers(log, {"--last", "9"}), (N{1, 2, 3, 4, 5}));
}

} // namespace FILE_LOCAL
} // namespace mivolog
