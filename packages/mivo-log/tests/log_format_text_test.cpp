/*
 * Checks how log text is matched against printf-like formats, and how those formats are filled in
 * and cut into pieces. The matcher runs over a table of format, text, verdict and captured
 * arguments, and then over a very long text that would expose a search of every possible split.
 * The last test pins the exact strings and the byte count that the helpers return.
 */
#include "log_format_text.h"

#include "log_format.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

TEST(LogFormatTextTest, MatchingByFormat) {
  struct Case {
    std::string_view format;
    std::string_view text;
    bool matches;
    std::vector<std::string_view> captured;
  };
  // A placeholder ends where the literal after it first fits, and a final placeholder takes the
  // rest. The launch command therefore splits at its first space, and in "%s%s" the first
  // placeholder captures nothing.
  const Case cases[] = {
      {logformat::kChildStarted, "Node.js进程已启动，PID: 4242 (隐藏控制台窗口)", true, {"4242"}},
      {logformat::kChildStarted, "Node.js进程已启动，PID: -1 (隐藏控制台窗口)", true, {"-1"}},
      {logformat::kChildStarted, "Node.js进程已启动，PID:  (隐藏控制台窗口)", false, {}},
      {logformat::kChildStarted, "Node.js进程已启动，PID: 42x (隐藏控制台窗口)", false, {}},
      {logformat::kChildStarted, "Node.js进程已启动，PID: 42 (隐藏控制台窗口) ", false, {}},
      {logformat::kLaunchCommand,
       "启动命令: /a b/node /c/app.js",
       true,
       {"/a", "b/node /c/app.js"}},
      {logformat::kLaunchCommand, "启动命令:  ", true, {"", ""}},
      {logformat::kLaunchCommand, "启动命令: nospace", false, {}},
      {logformat::kLauncherStarted, "启动器开始运行", true, {}},
      {logformat::kLauncherStarted, "启动器开始运行!", false, {}},
      {logformat::kKillNotice, "进程 Mivo 已结束", true, {"Mivo"}},
      {"%s: %s", "a: b: c", true, {"a", "b: c"}},
      {"%s%s", "ab", true, {"", "ab"}},
      {"100%% %d", "100% 7", true, {"7"}},
      {"100%% %d", "100%% 7", false, {}},
      {"%q", "%q", true, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> captured;
    EXPECT_EQ(matchesFormat(c.format, c.text, &captured), c.matches) << c.format << " / " << c.text;
    if (c.matches) {
      EXPECT_EQ(captured, c.captured) << c.format << " / " << c.text;
    }
  }
}

TEST(LogFormatTextTest, HostileTextsEndQuickly) {
  // Many places where the literal after a placeholder could begin.
  std::string text;
  for (int i = 0; i < 50000; ++i)
    text += ": ";
  // The text ends in a space, so the X cannot fit. No time limit is asserted: a matcher that tried
  // every placement of the three separators would show as a hanging test.
  EXPECT_FALSE(matchesFormat("%s: %s: %s: %sX", text));
  EXPECT_TRUE(matchesFormat("%s%s%s", text));
}

TEST(LogFormatTextTest, FillHeadTailAndLiteralBytes) {
  EXPECT_EQ(fillFormat("启动命令: %s %s", {"a", "b"}), "启动命令: a b");
  EXPECT_EQ(fillFormat("%s and %v", {"x"}), "x and %v");
  // Filling keeps "%%" as two signs, whereas matching reads it as one.
  EXPECT_EQ(fillFormat("100%% %d", {"5"}), "100%% 5");
  EXPECT_EQ(formatHead(logformat::kSessionHeader), "=== 启动时间: ");
  EXPECT_EQ(formatTail(logformat::kSessionHeader), " ===");
  EXPECT_EQ(formatHead(logformat::kOutputEndMarker), "--- 进程输出结束 ---");
  EXPECT_EQ(withoutLineFeeds(logformat::kSessionEndMarker), "=== 会话结束 ===");
  // The letters a, b and c and one sign for "%%" make 4; the placeholder adds nothing.
  EXPECT_EQ(literalBytes("ab%sc%%"), 4u);
}

} // namespace FILE_LOCAL
} // namespace mivolog
