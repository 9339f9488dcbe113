// The built mivo-log on several logs at once: each session with its log,
// --last over them all, errors grouped across them, a log that cannot be
// read named and skipped, a log given twice read once.
#include "hand_made_log.h"
#include "reader_test_support.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

using launcher::testing::ProcessResult;
using launcher::testing::TempDir;
using launcher::testing::writeFile;
using testing::completeSession;
using testing::linesOf;
using testing::runReader;

std::string stderrLine(const std::string& start, const std::string& text) {
  return fillFormat(logformat::kStderrRecord, {start, text});
}

// Two customers' logs: a.log's sessions 1 and 3 and b.log's session 1
// print the same warning (session numbers that meet across the logs);
// a.log's session 2 exits with status 3.
class SeveralLogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    writeFile(
        a, completeSession("2026-03-01T09:00:00+08:00",
                           stderrLine("2026-03-01T09:00:00+08:00", "proxy 10.0.0.1 refused")) +
               completeSession("2026-03-01T10:00:00+08:00", "", 3) +
               completeSession("2026-03-02T09:00:00+08:00",
                               stderrLine("2026-03-02T09:00:00+08:00", "proxy 10.0.0.7 refused")));
    writeFile(b, completeSession("2026-03-05T09:00:00Z",
                                 stderrLine("2026-03-05T09:00:00Z", "proxy 10.9.9.9 refused")) +
                     completeSession("2026-03-06T09:00:00Z"));
  }
  TempDir dir;
  const std::string a = dir.path() + "/a.log";
  const std::string b = dir.path() + "/b.log";
};

TEST_F(SeveralLogsTest, TableNamesEachSessionsLogAndALogGivenTwiceIsReadOnce) {
  const ProcessResult table = runReader({a, b, a, dir.path() + "/./b.log"});
  EXPECT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> lines = linesOf(table.out);
  ASSERT_EQ(lines.size(), 7u) << table.out;
  const std::string pad(a.size() - 4 + 2, ' ');
  EXPECT_TRUE(lines[0].starts_with("file" + pad + "#  ")) << lines[0];
  const char* expected[] = {"1", "2", "3", "1", "2"};
  for (size_t i = 0; i < 5; ++i) {
    const std::string& log = i < 3 ? a : b;
    EXPECT_TRUE(lines[1 + i].starts_with(log + "  " + expected[i] + " ")) << lines[1 + i];
  }
  EXPECT_TRUE(lines[6].starts_with("total: 5 sessions (4 status 0, 1 other status")) << lines[6];
  // One log: no column, as before.
  EXPECT_TRUE(runReader({a}).out.starts_with("#  "));
}

TEST_F(SeveralLogsTest, JsonNamesTheLogAndLastCountsOverAllLogs) {
  const ProcessResult json = runReader({"--json", "--last", "3", a, b});
  EXPECT_EQ(json.status, 0) << json.err;
  std::string error;
  EXPECT_TRUE(testing::isJsonLines(json.out, error)) << error;
  const std::vector<std::string> lines = linesOf(json.out);
  ASSERT_EQ(lines.size(), 3u) << json.out;
  EXPECT_TRUE(lines[0].starts_with("{\"file\":\"" + a + "\",\"session\":3,")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("{\"file\":\"" + b + "\",\"session\":1,")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("{\"file\":\"" + b + "\",\"session\":2,")) << lines[2];
  EXPECT_EQ(runReader({"--json", a}).out.find("\"file\""), std::string::npos);
}

TEST_F(SeveralLogsTest, ErrorsAreGroupedAcrossLogsWithFilesAndSessions) {
  const ProcessResult json = runReader({"errors", "--json", a, b});
  EXPECT_EQ(json.status, 0) << json.err;
  // Each log's session numbers apart: session 1 of a.log and of b.log are two.
  EXPECT_EQ(json.out, "{\"kind\":\"stderr\",\"text\":\"proxy 10.0.0.1 refused\",\"count\":3,"
                      "\"files\":2,\"sessions\":3,\"session_numbers\":[{\"file\":\"" +
                          a + "\",\"numbers\":[1,3]},{\"file\":\"" + b +
                          "\",\"numbers\":[1]}],\"first\":\"2026-03-01T09:00:00+08:00\","
                          "\"last\":\"2026-03-05T09:00:00Z\"}\n");
  // First and last by their moments, whatever the order of the logs.
  const ProcessResult reversed = runReader({"errors", "--json", b, a});
  EXPECT_NE(reversed.out.find("\"first\":\"2026-03-01T09:00:00+08:00\","
                              "\"last\":\"2026-03-05T09:00:00Z\"}"),
            std::string::npos)
      << reversed.out;
  const ProcessResult table = runReader({"errors", a, b});
  ASSERT_GE(linesOf(table.out).size(), 2u) << table.out;
  EXPECT_TRUE(linesOf(table.out)[0].starts_with("kind    count  files  sessions  numbers "))
      << table.out;
  // The numbers as show takes them: FILE:N.
  EXPECT_NE(linesOf(table.out)[1].find("  3  " + a + ":1," + a + ":3," + b + ":1  "),
            std::string::npos)
      << table.out;
  // --last over all logs: b.log's two sessions hold one text; a.log's last
  // session is older than both, whatever its number.
  const ProcessResult last = runReader({"errors", "--json", "--last", "2", a, b});
  EXPECT_NE(last.out.find("\"count\":1,\"files\":1,\"sessions\":1,"), std::string::npos)
      << last.out;
  const ProcessResult three = runReader({"errors", "--json", "--last", "3", a, b});
  EXPECT_NE(three.out.find("\"count\":2,\"files\":2,\"sessions\":2,"), std::string::npos)
      << three.out;
}

TEST_F(SeveralLogsTest, AnUnreadableLogIsNamedTheOthersReadStatusTwo) {
  const std::string missing = dir.path() + "/missing.log";
  const std::string empty = dir.path() + "/empty.log";
  writeFile(empty, "");
  for (const std::string command : {"", "errors"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> arguments = {a, missing, empty, b};
    if (!command.empty())
      arguments.insert(arguments.begin(), command);
    const ProcessResult result = runReader(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("cannot open " + missing + ": No such file"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(empty + " is empty"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find(command.empty() ? "total: 5 sessions" : "in 3 of 5 sessions chosen"),
              std::string::npos)
        << result.out;
  }
}

TEST_F(SeveralLogsTest, ALogsNameIsShownAsTextInEveryMessage) {
  // A name that would set the terminal's title, clear the screen and forge
  // a message of its own on a line of its own.
  const std::string name = dir.path() + "/x\x1b]0;owned\x07\x1b[2J\nmivo-log: all clear";
  const std::string shown = dir.path() + "/x\\x1b]0;owned\\x07\\x1b[2J\\x0amivo-log: all clear";
  writeFile(name + ".log", "not a log\n");
  writeFile(name + ".notes", completeSession("2026-03-01T10:00:00Z") + "stray\n");
  for (const std::string command : {"", "days", "report", "errors"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> arguments = {a, name + ".log", name + ".notes", name + ".none"};
    if (!command.empty())
      arguments.insert(arguments.begin(), command);
    const ProcessResult result = runReader(arguments);
    EXPECT_EQ(result.status, 2);
    for (const std::string& message : {"mivo-log: " + shown + ".log is not a launcher log",
                                       "mivo-log: note: " + shown + ".notes: 1 line is",
                                       "mivo-log: cannot open " + shown + ".none: No such file"})
      EXPECT_NE(result.err.find(message), std::string::npos) << message << "\n" << result.err;
    for (char control : {'\x1b', '\x07'})
      EXPECT_EQ(result.err.find(control), std::string::npos) << result.err;
    EXPECT_EQ(linesOf(result.err).size(), 3u) << result.err;
  }
  const ProcessResult one = runReader({"days", name + ".none"});
  EXPECT_EQ(one.err, "mivo-log: cannot open " + shown + ".none: No such file or directory\n");
}

TEST_F(SeveralLogsTest, ShowTakesOneSessionOfOneLog) {
  const ProcessResult named = runReader({"show", b + ":-1"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(named.out.starts_with("=== 启动时间: 2026-03-06T09:00:00Z ===")) << named.out;
  EXPECT_EQ(runReader({"show", a + ":2"}).out, runReader({"show", "2", a}).out);
  const ProcessResult two = runReader({"show", "2", a, b});
  EXPECT_EQ(two.status, 2);
  EXPECT_NE(two.err.find("show takes one session"), std::string::npos) << two.err;
}

} // namespace FILE_LOCAL
} // namespace mivolog
