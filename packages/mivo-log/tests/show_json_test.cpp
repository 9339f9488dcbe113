// show --json: each line of a session as an object, with what the log says
// of it and whose it is.
#include "hand_made_log.h"
#include "reader_test_support.h"
#include "show_view.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mivolog {
namespace FILE_LOCAL {

namespace lf = logformat;
using launcher::testing::TempDir;
using launcher::testing::writeFile;
using testing::completeSession;
using testing::kUtcStart;
using testing::runReader;

TEST(ShowJsonTest, EachLineIsAnObjectWithItsKindStreamTimeTextAndOwner) {
  const std::string t = kUtcStart;
  auto record = [&t](std::string_view format, const std::string& text) {
    return fillFormat(format, {t, text});
  };
  // Session 2 starts while 1 relays: the line after its header could be
  // either's. A CR before the line feed, control bytes and C1 controls.
  const std::string first = completeSession(t,
                                            record(lf::kStdoutRecord, "hello \x1b[2J\xc2\x9b") +
                                                record(lf::kStderrRecord, "Error: x\r"),
                                            3);
  const std::string monitoringDone = fillFormat(lf::kLauncherRecord, {t, lf::kMonitoringDone});
  const size_t cut = first.find(monitoringDone);
  const std::string second = completeSession(t, record(lf::kStdoutRecord, "which"), 0);
  const std::string log = first.substr(0, cut) + second.substr(0, second.find(monitoringDone)) +
                          second.substr(second.find(monitoringDone)) + first.substr(cut);
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  writeFile(path, log);
  const launcher::testing::ProcessResult shown = runReader({"show", "1", "--json", path});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::string error;
  EXPECT_TRUE(testing::isJsonLines(shown.out, error)) << error;
  const std::string head = "{\"session\":1,";
  const std::string stamp = "\"time\":\"" + t + "\",";
  const std::vector<std::string> expected = {
      head + "\"kind\":\"header\",\"stream\":null," + stamp + "\"text\":\"=== 启动时间: " + t +
          " ===\",\"owner\":\"own\"}",
      head + "\"kind\":\"launcher\",\"stream\":null," + stamp +
          "\"text\":\"启动器开始运行\",\"owner\":\"own\"}",
      head + "\"kind\":\"output-start\",\"stream\":null,\"time\":null,\"text\":\"" +
          std::string(lf::kOutputStartMarker.substr(0, lf::kOutputStartMarker.size() - 1)) +
          "\",\"owner\":\"own\"}",
      head + "\"kind\":\"stdout\",\"stream\":\"stdout\"," + stamp +
          "\"text\":\"hello \\u001b[2J\\u009b\",\"owner\":\"own\"}",
      head + "\"kind\":\"stderr\",\"stream\":\"stderr\"," + stamp +
          "\"text\":\"Error: x\",\"owner\":\"own\"}",
      head + "\"kind\":\"stdout\",\"stream\":\"stdout\"," + stamp +
          "\"text\":\"which\",\"owner\":\"shared\",\"sessions\":[1,2]}",
      // Its closing block after the other's: either's, read as its own.
      head + "\"kind\":\"exit-status\",\"stream\":null,\"time\":null,\"text\":\"退出状态码: "
             "3\",\"owner\":\"guess\",\"sessions\":[1,2],\"read_as\":1}",
  };
  const std::vector<std::string> lines = testing::linesOf(shown.out);
  for (const std::string& line : expected)
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n"
                                                                        << shown.out;
  // The lines that show prints, but the empty ones and the notes below lines.
  size_t printed = 0;
  for (const std::string& line : testing::linesOf(runReader({"show", "1", path}).out))
    printed += !line.empty() && !line.starts_with("    (") ? 1 : 0;
  EXPECT_EQ(lines.size(), printed) << shown.out;
}

TEST(ShowJsonTest, AFollowedLineCarriesItsOwnerMarks) {
  std::string line = fillFormat(lf::kStdoutRecord, {kUtcStart, "x"});
  line.pop_back(); // as the reader hands it on, without its line feed
  const std::string head = "{\"session\":2,\"kind\":\"stdout\",\"stream\":\"stdout\",\"time\":\"" +
                           kUtcStart + "\",\"text\":\"x\",\"owner\":";
  LineOwner own;
  own.session = 2;
  LineOwner shared;
  shared.session = 3;
  shared.shared = true;
  shared.sharedFirst = 1;
  LineOwner orphaned; // after 2's end, where no launcher writes it
  orphaned.session = 2;
  orphaned.orphaned = true;
  LineOwner guessed;
  guessed.session = 2;
  guessed.guessed = true;
  guessed.guessFirst = 1;
  guessed.guessLast = 3;
  LineOwner other;
  other.session = 4;
  struct Case {
    const char* name;
    LineOwner owner;
    std::string json;
    std::string note; // below the line in the text view
  };
  const Case cases[] = {
      {"own", own, head + "\"own\"}\n", ""},
      {"shared", shared, head + "\"shared\",\"sessions\":[1,3]}\n",
       "    (one of sessions 1 to 3 wrote this line: not attributed)\n"},
      {"orphaned", orphaned, head + "\"orphaned\"}\n",
       "    (? after this session's end, where no launcher writes this line: a second closing "
       "block, or another hand's)\n"},
      {"guessed", guessed, head + "\"guess\",\"sessions\":[1,3],\"read_as\":2}\n",
       "    (? one of sessions 1 to 3 wrote this line: read as session 2's)\n"},
      {"another's", other, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(followedLine(line, 2, c.owner, ShowForm{false, false, true}), c.json);
    const std::string text = followedLine(line, 2, c.owner, ShowForm{});
    EXPECT_EQ(text, c.json.empty() ? "" : line + "\n" + c.note);
  }
}

} // namespace FILE_LOCAL
} // namespace mivolog
