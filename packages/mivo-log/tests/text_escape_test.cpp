#include "text_escape.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

std::string json(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(TextEscapeTest, Utf8SequencesValidOrNot) {
  const std::pair<std::string, size_t> cases[] = {
      {"a", 1},
      {"\xc3\xa9", 2},         // é
      {"\xe5\x90\xaf", 3},     // 启
      {"\xf0\x9f\x98\x80", 4}, // U+1F600
      {"\xf4\x8f\xbf\xbf", 4}, // U+10FFFF
      {"\x80", 0},             // stray continuation
      {"\xc0\xaf", 0},         // overlong '/'
      {"\xc1\xbf", 0},         // overlong
      {"\xe0\x80\xaf", 0},     // overlong
      {"\xf0\x80\x80\xaf", 0}, // overlong
      {"\xed\xa0\x80", 0},     // surrogate U+D800
      {"\xf4\x90\x80\x80", 0}, // past U+10FFFF
      {"\xf5\x80\x80\x80", 0},
      {"\xff", 0},
      {"\xe5\x90", 0}, // cut
      {"\xc3(", 0},    // bad continuation
      {std::string("\0", 1), 1},
  };
  for (const auto& [text, length] : cases)
    EXPECT_EQ(utf8SequenceLength(text), length) << ::testing::PrintToString(text);
}

TEST(TextEscapeTest, JsonStringsAreValidWhateverTheBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"启动器 é", "\"启动器 é\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      // Each byte that is not valid UTF-8 becomes U+FFFD.
      {"a\xff"
       "b",
       "\"a\xef\xbf\xbd"
       "b\""},
      {"\xc3\x28", "\"\xef\xbf\xbd(\""},
      {"\xe5\x90", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""}, // U+2028 is valid in JSON
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(json(text), expected) << ::testing::PrintToString(text);
}

TEST(TextEscapeTest, TerminalTextShowsControlsAndBadBytes) {
  EXPECT_EQ(terminalText("ok 启动"), "ok 启动");
  EXPECT_EQ(terminalText("a\rb\x1b[31m"), "a\\x0db\\x1b[31m");
  EXPECT_EQ(terminalText(std::string("\0\x7f\\", 3)), "\\x00\\x7f\\\\");
  EXPECT_EQ(terminalText("\xff\xe5\x90"), "\\xff\\xe5\\x90");
  // C1 controls, U+0080 to U+009F, as their bytes; U+00A0 on is text.
  EXPECT_EQ(terminalText("\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0"),
            "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f\xc2\xa0");
  // A cell of the table keeps no tab; a line of show does.
  EXPECT_EQ(terminalText("a\tb"), "a\\x09b");
  EXPECT_EQ(terminalLine("a\tb\r"), "a\tb\\x0d");
}

TEST(TextEscapeTest, ABytesEscapeDoesNotDependOnWhereItStands) {
  // Long runs of plain text are checked several bytes at a time: each byte
  // that needs escaping is found at every place of such a run, and the
  // bytes around it still pass whole.
  const std::pair<std::string, std::string> specials[] = {{std::string(1, '\0'), "\\x00"},
                                                          {"\x1f", "\\x1f"},
                                                          {"\x7f", "\\x7f"},
                                                          {"\\", "\\\\"},
                                                          {"\t", "\\x09"},
                                                          {"\x80", "\\x80"},
                                                          {"\xc2\x9b", "\\xc2\\x9b"},
                                                          {"启", "启"},
                                                          {" ", " "},
                                                          {"~", "~"}};
  const std::string plain = "0123456789abcdefghijklmnopqrstuv";
  for (const auto& [special, shown] : specials) {
    for (size_t at = 0; at <= 24; ++at) {
      const std::string text = plain.substr(0, at) + special + plain.substr(at, 24 - at);
      EXPECT_EQ(terminalText(text), plain.substr(0, at) + shown + plain.substr(at, 24 - at))
          << ::testing::PrintToString(special) << " at " << at;
    }
  }
}

TEST(TextEscapeTest, CutSequencesAreHeldBack) {
  const std::pair<std::string, size_t> cases[] = {
      {"abc", 0},
      {"", 0},
      {"ab\xe5", 1},         // 启 after its first byte
      {"ab\xe5\x90", 2},     // after two
      {"ab\xe5\x90\xaf", 0}, // whole
      {"\xf0\x9f\x98", 3},   // U+1F600 short of one byte
      {"\xf0\x9f\x98\x80", 0},
      {"\xc3", 1},
      {"\xc3\xa9", 0},
      {"a\x80", 0}, // a stray continuation begins nothing
      {"a\xff", 0},
      {"\x80\x80\x80", 0},
  };
  for (const auto& [text, held] : cases)
    EXPECT_EQ(cutSequenceBytes(text), held) << ::testing::PrintToString(text);
}

} // namespace FILE_LOCAL
} // namespace mivolog
