#include "text_format.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(TextFormatTest, FillsPlaceholdersInOrder) {
  EXPECT_EQ(formatText("启动命令: %s %s", "/n", "/a.js"), "启动命令: /n /a.js");
  EXPECT_EQ(formatText("退出状态码: %d\n", -1), "退出状态码: -1\n");
  EXPECT_EQ(formatText("无法获取用户目录: %w", Error{"$HOME is not defined"}),
            "无法获取用户目录: $HOME is not defined");
  EXPECT_EQ(formatText("PID: %d (%s)", 42, std::string("x")), "PID: 42 (x)");
}

TEST(TextFormatTest, ArgumentTextIsNeverReinterpreted) {
  EXPECT_EQ(formatText("错误: %s", "100% %s %d"), "错误: 100% %s %d");
  EXPECT_EQ(formatText("a %% b %s", "c"), "a % b c");
  EXPECT_EQ(formatText("no placeholders"), "no placeholders");
  EXPECT_EQ(formatText("trailing %"), "trailing %");
}

} // namespace
} // namespace launcher
