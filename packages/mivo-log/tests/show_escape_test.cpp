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
  const std::string failure =
      showSession(file, splitter, summary, summary.sessions.front(), ShowForm{false, raw, false},
                  [&out](std::string_view text) { out.append(text); });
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

TEST(ShowEscapeTest, TheCrBeforeALineFeedIsLeftOutUnlessRaw) {
  // A log converted to CRLF: each line ends in a CR, which the relay would
  // have dropped; one in the middle of a line stays escaped.
  std::string crlf;
  const std::string log = testing::completeSession(
      kOffsetStart, fillFormat(logformat::kStdoutRecord, {kOffsetStart, "a\rb"}) +
                        fillFormat(logformat::kStdoutRecord, {kOffsetStart, "c\r"}) +
                        fillFormat(logformat::kStdoutRecord,
                                   {kOffsetStart, std::string(300 * 1024, 'x') + "\r"}));
  for (const char c : log) {
    if (c == '\n')
      crlf += '\r';
    crlf += c;
  }
  const std::string escaped = shown(crlf, false);
  EXPECT_NE(escaped.find(": a\\x0db\n"), std::string::npos) << escaped.substr(0, 2000);
  // Of two CRs, the one before the line feed.
  EXPECT_NE(escaped.find(": c\\x0d\n"), std::string::npos) << escaped.substr(0, 2000);
  // A long line's last piece too.
  EXPECT_NE(escaped.find("xx\\x0d\n"), std::string::npos);
  EXPECT_EQ(escaped.find('\r'), std::string::npos);
  // As written with --raw.
  const std::string raw = shown(crlf, true);
  for (const char* line : {": a\rb\r\n", ": c\r\r\n", "xx\r\r\n[", "启动器开始运行\r\n"})
    EXPECT_NE(raw.find(line), std::string::npos) << ::testing::PrintToString(line);
}

TEST(ShowEscapeTest, AnUnfinishedSessionIsNotedAsSuch) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  const std::string whole = testing::completeSession(kOffsetStart);
  const std::string cut = whole.substr(0, whole.find("[LAUNCHER]", whole.find("开始监控")));
  writeFile(path, whole + cut);
  const launcher::testing::ProcessResult unfinished = testing::runReader({"show", "2", path});
  EXPECT_EQ(unfinished.status, 0);
  EXPECT_NE(unfinished.err.find("note: session 2 is unfinished: it has no closing block"),
            std::string::npos)
      << unfinished.err;
  const launcher::testing::ProcessResult finished = testing::runReader({"show", "1", path});
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.err, "");
}

TEST(ShowEscapeTest, ASignalSaysTheLogDoesNotSayWhich) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  writeFile(path, testing::completeSession(kOffsetStart, "", -1));
  const launcher::testing::ProcessResult table = testing::runReader({path});
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("  ended by a signal (the log does not say which)\n"), std::string::npos)
      << table.out;
}

} // namespace FILE_LOCAL
} // namespace mivolog
