#include "error_shape.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

TEST(ErrorShapeTest, NumbersAddressesAndHexBecomeOneMark) {
  const std::pair<std::string, std::string> cases[] = {
      {"Error: connect ECONNREFUSED 127.0.0.1:443", "Error: connect ECONNREFUSED #.#.#.#:#"},
      {"(node:4242) Warning: x", "(node:#) Warning: x"},
      {"segfault at 0x7ffd5e3a9c10 ip 0X4011ab", "segfault at # ip #"},
      {"[0x409791]", "[#]"},
      {"id 550e8400-e29b-41d4-a716-446655440000 gone", "id #-#-#-#-# gone"},
      {"sha 3f9a0c2e", "sha #"},
      {"took 1.5s, retry 3/10", "took #.#s, retry #/#"},
      {"at 2026-12-16T10:26:18+08:00", "at #-#-#T#:#:#+#:#"},
      {"exit -1", "exit -#"},
      {"file123.js:45:7", "file#.js:#:#"},
      // Words of hexadecimal letters alone are words.
      {"bad face, added cafe", "bad face, added cafe"},
      {"0x", "#x"},
      {"", ""},
      // Bytes that are no ASCII letter or digit stay as they are.
      {"Node.js可执行文件不存在: /a/b", "Node.js可执行文件不存在: /a/b"},
      {"无法创建stdout管道: too many open files (24)",
       "无法创建stdout管道: too many open files (#)"},
      {std::string("a\0b\xff"
                   "7",
                   5),
       std::string("a\0b\xff#", 5)},
  };
  for (const auto& [text, shape] : cases)
    EXPECT_EQ(errorShape(text, 256), shape) << text;
}

TEST(ErrorShapeTest, TextsOfOneCauseShareAShapeOthersDoNot) {
  const std::pair<std::string, std::string> same[] = {
      {"Error: connect ECONNREFUSED 127.0.0.1:443", "Error: connect ECONNREFUSED 10.0.4.17:8443"},
      {"(node:3) Warning", "(node:98213) Warning"},
      {"at 0xdeadbeef0", "at 0x1"},
  };
  for (const auto& [a, b] : same)
    EXPECT_EQ(errorShape(a, 256), errorShape(b, 256)) << a << " / " << b;
  const std::pair<std::string, std::string> different[] = {
      {"Error: getaddrinfo ENOTFOUND a.example", "Error: getaddrinfo ENOTFOUND b.example"},
      {"EACCES 1", "EPERM 1"},
      {"bad", "bed"},
  };
  for (const auto& [a, b] : different)
    EXPECT_NE(errorShape(a, 256), errorShape(b, 256)) << a << " / " << b;
}

TEST(ErrorShapeTest, ShapesAreCut) {
  EXPECT_EQ(errorShape(std::string(1000, 'x'), 10), std::string(10, 'x'));
  EXPECT_EQ(errorShape("12 34 56", 3), "# #");
  // Texts that differ only after the cut share a shape.
  EXPECT_EQ(errorShape(std::string(300, 'a') + "b", 256), errorShape(std::string(300, 'a'), 256));
}

TEST(ErrorShapeTest, CutTextStopsBeforeASequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"shor", "shor"},
      {"abcdef", "abcd…"},
      {"ab启动", "ab…"},                        // 启 would be cut after 2 of its 3 bytes
      {"abcd启", "abcd…"},                      // starts right at the cut
      {"a\xff\xff\xff\xffz", "a\xff\xff\xff…"}, // bytes that are not UTF-8 are cut anywhere
  };
  for (const auto& [text, cut] : cases)
    EXPECT_EQ(cutText(text, 4), cut) << text;
}

} // namespace FILE_LOCAL
} // namespace mivolog
