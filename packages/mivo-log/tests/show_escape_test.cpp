// show on lines that would drive a terminal: escaped, or as written with --raw.
#include "hand_made_log.h"
#include "log_reader.h"
#include "reader_test_support.h"
#include "show_view.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

using launcher::testing::TempDir;
using launcher::testing::writeFile;

using testing::kOffsetStart;

// What show prints of the one session of `log`.
std::string shown(const std::string& log, bool raw) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  writeFile(path, log);
  LogFile file;
  EXPECT_FALSE(file.open(path));
  LineSplitter splitter;
  const LogSummary summary = testing::summarize(log);
  std::string out;
  const std::string failure = showSession(file, splitter, summary, summary.sessions.front(), false,
                                          raw, [&out](std::string_view text) { out.append(text); });
  EXPECT_EQ(failure, "");
  return out;
}

// The line that show prints for the stdout record of `text`.
std::string shownRecord(const std::string& text, bool raw) {
  const std::string record = fillFormat(logformat::kStdoutRecord, {kOffsetStart, text});
  const std::string out = shown(testing::completeSession(kOffsetStart, record), raw);
  const size_t at = out.find("[STDOUT] ");
  return at == std::string::npos ? "(not shown)" : out.substr(at, out.find('\n', at) + 1 - at);
}

TEST(ShowEscapeTest, ControlBytesAreShownNotActedOn) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain 启动 é", "plain 启动 é"},
      {"\x1b[2J\x1b[H cleared", "\\x1b[2J\\x1b[H cleared"}, // clear the screen
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},           // set the title, BEL
      {"hidden\rshown", "hidden\\x0dshown"},                // CR overwrites the line
      {"a\bb\x7f", "a\\x08b\\x7f"},                         // backspace, DEL
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},                     // C1 CSI as UTF-8
      {"col1\tcol2", "col1\tcol2"},         // a tab is kept
      {"bad \xff\xc3(", "bad \\xff\\xc3("}, // not UTF-8
      {"back\\slash", "back\\\\slash"},     // the escape's own sign
      {std::string("nul\0byte", 8), "nul\\x00byte"},
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(shownRecord(text, false), "[STDOUT] " + kOffsetStart + ": " + escaped + "\n");
    EXPECT_EQ(shownRecord(text, true), "[STDOUT] " + kOffsetStart + ": " + text + "\n");
  }
}

TEST(ShowEscapeTest, ALongLineIsEscapedWholeAcrossItsPieces) {
  // Longer than a read block, so it is read again in pieces: a 3-byte
  // character straddles the pieces' border, an escape sequence follows.
  const std::string head = fillFormat(logformat::kStdoutRecord, {kOffsetStart, ""});
  const size_t border = LineSplitter::kBlockBytes; // from the record's start
  std::string text(border - head.size() + 1, 'x');
  text.resize(text.size() - 2);
  text += "启\x1b[0m";
  text += std::string(1000, 'y');
  const std::string line = shownRecord(text, false);
  std::string expected = text;
  expected.replace(expected.find('\x1b'), 1, "\\x1b");
  EXPECT_TRUE(line == "[STDOUT] " + kOffsetStart + ": " + expected + "\n")
      << line.size() << " bytes shown; around the border: " << line.substr(border - 20, 60);
  EXPECT_TRUE(shownRecord(text, true) == "[STDOUT] " + kOffsetStart + ": " + text + "\n");
}

} // namespace FILE_LOCAL
} // namespace mivolog
