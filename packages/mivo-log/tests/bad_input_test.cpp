// The built mivo-log on input it cannot use, or can use only in part: a
// clear message on standard error and the exit status that says which.
#include "hand_made_log.h"
#include "reader_test_support.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

using launcher::testing::TempDir;
using launcher::testing::writeFile;
using testing::completeSession;
using testing::runReader;

// Each case must give the same three things: status 2, nothing on standard output, and its message
// on standard error. The message is looked for as a substring, so the binary case can give its
// beginning and leave out the line count.
TEST(BadInputTest, UnusableInputEndsWithStatusTwo) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  struct Case {
    const char* name;
    std::string content; // written to `path` unless `missing`
    bool missing;
    std::vector<std::string> arguments;
    std::string message;
  };
  // The length 10 is spelled out because the literal holds NUL bytes, at which a plain C string
  // would end: 1 byte for \x7f, 3 for ELF, 6 after them. \x7f has a literal of its own because E
  // is a hex digit and would be taken into the escape.
  const std::string binary = std::string("\x7f"
                                         "ELF\0\0\1\0\xff\xfe",
                                         10) +
                             "\n\n\0\0";
  const Case cases[] = {
      {"missing", "", true, {path}, "cannot open " + path + ": No such file or directory"},
      {"a directory", "", true, {dir.path()}, "cannot read " + dir.path() + ": Is a directory"},
      {"empty", "", false, {path}, path + " is empty"},
      {"not a launcher log",
       "hello\nworld\n",
       false,
       {path},
       path + " is not a launcher log: none of its 2 lines is a session header"},
      {"binary", binary, false, {path}, path + " is not a launcher log"},
      {"no HOME and no file", "", true, {}, "HOME is not set"},
      {"a wrong option", "", true, {"--frobnicate"}, "unknown option '--frobnicate'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.missing)
      writeFile(path, c.content);
    const launcher::testing::ProcessResult result = runReader(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    std::remove(path.c_str());
  }
}

// The log's one session ended with status 0, so --failed drops it, --since starts after it,
// --until ends one second before it, and neither 2 nor -2 names a session. Status 1 for -2 also
// shows it is read as a session, not as an unknown option, which would give 2.
TEST(BadInputTest, NoMatchEndsWithStatusOne) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  writeFile(path, completeSession("2025-11-12T09:05:40Z"));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--failed", path},
        {"--since", "2026-01-01", path},
        {"--until", "2025-11-12T09:05:39Z", "--json", path},
        {"show", "2", path},
        {"show", "-2", path}}) {
    const launcher::testing::ProcessResult result = runReader(arguments);
    EXPECT_EQ(result.status, 1) << arguments[0];
    EXPECT_EQ(result.out, "") << arguments[0];
    EXPECT_NE(result.err, "") << arguments[0];
  }
}

TEST(BadInputTest, HostileBytesInALogAreReadAndEscaped) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  const std::string start = "2025-11-12T09:05:40Z";
  auto out = [&](const std::string& line) {
    return fillFormat(logformat::kStdoutRecord, {start, line});
  };
  // NUL bytes, carriage returns, invalid UTF-8, lines of 64 KiB and of more
  // than the reader keeps, in relayed lines and in a fatal stop's message.
  const std::string hostile = std::string("a\0b\rc\xff\xc3\x28\"\\", 10);
  // Five stdout records, the last two holding a lone carriage return and nothing at all. Both
  // still count as lines, hence the "stdout_lines":5 expected below.
  const std::string output = out(hostile) + out(std::string(65535, 'x')) +
                             out(std::string(300 * 1024, 'y')) + out("\r") + out("");
  const std::string fatalMessage = "Node.js可执行文件不存在: /bad\xfe" + std::string("\0\x1b", 2);
  const std::string log = completeSession(start, output, 0) +
                          fillFormat(logformat::kSessionHeader, {start}) +
                          fillFormat(logformat::kLauncherRecord, {start, "启动器开始运行"}) +
                          "2025/11/12 09:05:40 " + fatalMessage + "\n";
  writeFile(path, log);

  const launcher::testing::ProcessResult json = runReader({"--json", path});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  std::string error;
  EXPECT_TRUE(testing::isJsonLines(json.out, error)) << error << json.out;
  const std::vector<std::string> lines = testing::linesOf(json.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\"stdout_lines\":5,"), std::string::npos) << lines[0];
  // Invalid bytes replaced, controls escaped.
  EXPECT_NE(lines[1].find("\"fatal_message\":\"Node.js可执行文件不存在: /bad\xef\xbf\xbd"
                          "\\u0000\\u001b\""),
            std::string::npos)
      << lines[1];

  const launcher::testing::ProcessResult table = runReader({path});
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.out.find("fatal: Node.js可执行文件不存在: /bad\\xfe\\x00\\x1b\n"),
            std::string::npos)
      << table.out;

  // show --raw gives the lines as they stand, the long ones whole; show
  // escapes them.
  const launcher::testing::ProcessResult shown = runReader({"show", "1", "--raw", path});
  EXPECT_EQ(shown.status, 0);
  // The header begins with an empty line, so the search starts at 1 to pass the first session's
  // header and find the second's. The slice runs from after the log's first line feed through the
  // one that ends session 1's last line.
  const std::string expected = log.substr(1, log.find("\n=== 启动时间", 1) - 1);
  // Compared as a bool so that a mismatch prints the two sizes and not over 300 KiB of text twice.
  EXPECT_TRUE(shown.out == expected)
      << shown.out.size() << " bytes shown, " << expected.size() << " expected";
  const launcher::testing::ProcessResult escaped = runReader({"show", "1", path});
  EXPECT_EQ(escaped.status, 0);
  EXPECT_NE(escaped.out.find(": a\\x00b\\x0dc\\xff\\xc3(\"\\\\\n"), std::string::npos);
  // Five bytes grow from one character to four, such as \x00: the NUL, the carriage return, \xff
  // and \xc3 of the hostile line, and the carriage return that is a record by itself. The
  // backslash is doubled, which adds 1, so 16 in all; the quote stays as it is.
  EXPECT_EQ(escaped.out.size(), expected.size() + 3 * 5 + 1);
}

} // namespace FILE_LOCAL
} // namespace mivolog
