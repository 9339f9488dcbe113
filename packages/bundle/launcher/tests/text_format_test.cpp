#include "text_format.h"

#include <gtest/gtest.h>

namespace launcher {
namespace FILE_LOCAL {

TEST(TextFormatTest, FillsPlaceholdersInOrder) {
  EXPECT_EQ(formatText("启动命令: %s %s", "/n", "/a.js"), "启动命令: /n /a.js");
  EXPECT_EQ(formatText("退出状态码: %d\n", -1), "退出状态码: -1\n");
  EXPECT_EQ(formatText("无法获取用户目录: %w", Error{"$HOME is not defined"}),
            "无法获取用户目录: $HOME is not defined");
  EXPECT_EQ(formatText("PID: %d (%s)", 42, std::string("x")), "PID: 42 (x)");
}

TEST(TextFormatTest, ArgumentTextIsNeverReinterpreted) {
  EXPECT_EQ(formatText("错误: %s", "100% %s %d"), "错误: 100% %s %d");
  // The doubled percent uses up no argument, so "c" still goes to the %s after it.
  EXPECT_EQ(formatText("a %% b %s", "c"), "a % b c");
  EXPECT_EQ(formatText("no placeholders"), "no placeholders");
  EXPECT_EQ(formatText("trailing %"), "trailing %");
}

TEST(TextFormatTest, EscapedTextShowsControlBytesAsHex) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // In "\\x0ab" the code is \x0a and the b is the letter that followed the line feed. The NUL case
  // passes its length, 3 + 1 + 4 = 8, because a string built from the bare literal would end at
  // "nul".
  const Case cases[] = {
      {"", ""},
      {"/Applications/Mivo.app/Contents/MacOS", "/Applications/Mivo.app/Contents/MacOS"},
      {"/tmp/a\nb", "/tmp/a\\x0ab"},
      {"/tmp/x\n[STDOUT] 2025-11-12T17:05:40Z: forged\n",
       "/tmp/x\\x0a[STDOUT] 2025-11-12T17:05:40Z: forged\\x0a"},
      {"a\rb", "a\\x0db"},
      {"tab\there", "tab\\x09here"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"unit\x1f sep", "unit\\x1f sep"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x01\x02", "\\x01\\x02"},
      // The space, printable ASCII, a backslash and UTF-8 stay as they are.
      {" ~\\x0a", " ~\\x0a"},
      {"/Users/张三/启动器", "/Users/张三/启动器"},
      {"\xff\x80", "\xff\x80"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatText("%s", escaped(c.text)), c.expected) << c.expected;
  EXPECT_EQ(formatText("启动进程失败: %v", escaped(Error{"chdir /a\nb: No such file"})),
            "启动进程失败: chdir /a\\x0ab: No such file");
  // The format's own line feed is not outside text.
  EXPECT_EQ(formatText("%s\n", escaped("a\nb")), "a\\x0ab\n");
}

} // namespace FILE_LOCAL
} // namespace launcher
