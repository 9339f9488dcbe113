// errors and show's escaping on logs that the launcher itself wrote.
#include "reader_log_fixture.h"

#include <filesystem>

namespace mivolog::testing {
namespace FILE_LOCAL {

// The tests here run the launcher first and then mivo-log on the log it left, so the expected
// stamps have to be read back from that log and cannot be fixed in advance.
class ErrorsE2eTest : public ReaderLogTest {};

TEST_F(ErrorsE2eTest, TextsOfOneCauseAcrossSessionsAreOneGroup) {
  REQUIRE_PID_NAMESPACE();
  // Two runs fail alike but for the address and the process id; one of them
  // also writes a line too long to relay; then a run stops fatally.
  writeRuntime("echo 'checking for updates'\n"
               "echo \"Error: connect ECONNREFUSED 10.0.$$.1:443 (pid $$)\" >&2\n"
               "if [ -e \"$HOME/second\" ]; then head -c 70000 /dev/zero | tr '\\0' x; echo; fi\n"
               "touch \"$HOME/second\"\nexit 1\n");
  ASSERT_EQ(run().status, 1);
  // The script looks for $HOME/second before it creates it, so the first run finds nothing, and
  // this second run finds the marker and writes the 70000 bytes of x.
  ASSERT_EQ(run().status, 1);
  // Without the executable the third run cannot start the updater: it leaves an error record and a
  // fatal line with the same message, and no stderr text.
  std::filesystem::remove(nodeExe());
  ASSERT_EQ(run().status, 1);
  ASSERT_EQ(starts().size(), 3u) << rawLog();

  const std::vector<std::string> stderrStamps = fieldsAfter(rawLog(), "[STDERR] ");
  ASSERT_EQ(stderrStamps.size(), 2u) << rawLog();
  // A field is the stamp, a colon and a space, then the text. The colons inside the stamp have no
  // space after them, so the first such pair marks its end.
  auto stampOf = [](const std::string& field) { return field.substr(0, field.find(": ")); };
  const std::string tooLong = fieldsAfter(rawLog(), "[STDOUT ERROR] ").at(0);
  const std::string missing = "Node.js可执行文件不存在: " + nodeExe();
  // The last launcher record is the error written just before the fatal stop. The fatal group is
  // expected to carry this record's stamp too.
  const std::string fatalRecord = fieldsAfter(rawLog(), "[LAUNCHER] ").back();
  // The text goes in unescaped, so this serves only for texts without quotes, backslashes or
  // control bytes.
  auto group = [](const std::string& kind, const std::string& text, int count, int sessions,
                  const std::string& first, const std::string& last) {
    return "{\"kind\":\"" + kind + "\",\"text\":\"" + text +
           "\",\"count\":" + std::to_string(count) + ",\"sessions\":" + std::to_string(sessions) +
           ",\"first\":\"" + first + "\",\"last\":\"" + last + "\"}\n";
  };
  const ProcessResult json = reader({"errors", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  // The refused connection leads with its count of 2; the three groups of 1 follow in log order.
  // Its text is the first run's own, process id included, not the shape.
  EXPECT_EQ(json.out, group("stderr", stderrStamps[0].substr(stderrStamps[0].find(": ") + 2), 2, 2,
                            stampOf(stderrStamps[0]), stampOf(stderrStamps[1])) +
                          group("error", "[STDOUT ERROR] " + tooLong.substr(tooLong.find(": ") + 2),
                                1, 1, stampOf(tooLong), stampOf(tooLong)) +
                          group("error", "错误: " + missing, 1, 1, stampOf(fatalRecord),
                                stampOf(fatalRecord)) +
                          group("fatal", missing, 1, 1, stampOf(fatalRecord), stampOf(fatalRecord)))
      << rawLog();

  // The same of the last session only, as a table glossed in English.
  const ProcessResult table = reader({"errors", "--last", "1", "--english"});
  EXPECT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> lines = linesOf(table.out);
  ASSERT_EQ(lines.size(), 7u) << table.out;
  EXPECT_TRUE(lines[1].starts_with("error   ") && lines[1].ends_with("  错误: " + missing))
      << lines[1];
  EXPECT_EQ(lines[2], "    en: Error: written just before a fatal stop; the diagnostic line "
                      "with the same message follows.");
  EXPECT_TRUE(lines[4].starts_with("fatal   ") && lines[4].ends_with("  " + missing)) << lines[4];
  EXPECT_EQ(lines[6], "total: 2 groups of 2 error texts in 1 session");
}

TEST_F(ErrorsE2eTest, ShowEscapesWhatTheUpdaterPrintsRawShowsItAsWritten) {
  REQUIRE_PID_NAMESPACE();
  // Clear the screen, set the window's title, ring, and hide a line under
  // another with a carriage return.
  writeRuntime("printf '\\033[2J\\033]0;owned\\007\\n'\nprintf 'secret\\rshown\\tok\\n' >&2\n");
  ASSERT_EQ(run().status, 0);
  const ProcessResult shown = reader({"show", "1"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // Escape and bell bytes must come out as visible text, while the tab in the next check passes
  // through unchanged.
  EXPECT_NE(shown.out.find(": \\x1b[2J\\x1b]0;owned\\x07\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find(": secret\\x0dshown\tok\n"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
  const ProcessResult raw = reader({"show", "1", "--raw"});
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_NE(raw.out.find(": \x1b[2J\x1b]0;owned\x07\n"), std::string::npos) << raw.out;
  EXPECT_NE(raw.out.find(": secret\rshown\tok\n"), std::string::npos);
}

} // namespace FILE_LOCAL
} // namespace mivolog::testing
