// The built mivo-log's command line and output: what it says on a wrong
// command line, --version, the errors command, and writes that fail.
#include "built_programs.h"
#include "hand_made_log.h"
#include "reader_test_support.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

namespace lf = logformat;
using launcher::testing::ProcessResult;
using launcher::testing::TempDir;
using launcher::testing::writeFile;
using testing::completeSession;
using testing::runReader;

using testing::kOffsetStart;

TEST(CommandLineTest, AWrongCommandLineIsOneLineAndStatusTwo) {
  // No case names a log, so the status and the message must come from the command line alone: an
  // unknown option, a show without a session, two options that do not fit where they stand, and a
  // count of zero.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--frobnicate"},
                                                    {"show"},
                                                    {"errors", "--raw"},
                                                    {"--json", "--english"},
                                                    {"--last", "0"}}) {
    const ProcessResult result = runReader(arguments);
    EXPECT_EQ(result.status, 2) << arguments[0];
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("mivo-log: ")) << result.err;
    EXPECT_TRUE(result.err.ends_with("; try 'mivo-log --help'\n")) << result.err;
    EXPECT_EQ(testing::linesOf(result.err).size(), 1u) << result.err;
  }
}

TEST(CommandLineTest, VersionAndHelp) {
  const ProcessResult version = runReader({"--version"});
  EXPECT_EQ(version.status, 0);
  // The macro is pasted between two string literals, so the build must define it as a quoted
  // string, and with the same value for this test as for the program.
  EXPECT_EQ(version.out, "mivo-log " MIVO_LOG_VERSION "\n");
  // --help explains every column of the table and of errors.
  const ProcessResult help = runReader({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* column :
       {"# the session", "start", "took", "stdout", "stderr", "errors,", "swept", "sweep-fail",
        "ended:", "kind (", "count,", "sessions,", "first and last", "text,"})
    EXPECT_NE(help.out.find(column), std::string::npos) << column;
}

TEST(CommandLineTest, ErrorsOfTheChosenSessions) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  auto err = [](const std::string& text) { return fillFormat(lf::kStderrRecord, {kOffsetStart, text}); };
  // Sessions 1 and 3 each write one error text and end with status 1; session 2 writes none. The
  // two texts differ in their address alone, and the table is expected to put them in one group.
  writeFile(path, completeSession(kOffsetStart, err("Error: connect ECONNREFUSED 127.0.0.1:443"), 1) +
                      completeSession(kOffsetStart) +
                      completeSession(kOffsetStart, err("Error: connect ECONNREFUSED 10.0.0.9:443"), 1));
  const ProcessResult table = runReader({"errors", path});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out,
            "kind    count  sessions  first                      last                       text\n"
            "stderr      2         2  " +
                kOffsetStart + "  " + kOffsetStart +
                "  Error: connect ECONNREFUSED 127.0.0.1:443\n"
                "total: 1 group of 2 error texts in 3 sessions\n");
  const ProcessResult json = runReader({"errors", "--last", "1", "--json", path});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"kind\":\"stderr\",\"text\":\"Error: connect ECONNREFUSED "
                      "10.0.0.9:443\",\"count\":1,\"sessions\":1,\"first\":\"" +
                          kOffsetStart + "\",\"last\":\"" + kOffsetStart + "\"}\n");
  // No session chosen, or no error texts in those chosen: status 1, as a
  // filter that matched none.
  const ProcessResult clean = runReader({"errors", "--last", "1", "--since", "2027-01-01", path});
  EXPECT_EQ(clean.status, 1);
  writeFile(path, completeSession(kOffsetStart));
  const ProcessResult empty = runReader({"errors", path});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "mivo-log: no error texts in the 1 session chosen\n");
}

TEST(CommandLineTest, EnglishGlossesTheTablesFatalMessages) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  const std::string missing = fillFormat(lf::kRuntimeMissing, {"/A/nodejs/node"});
  writeFile(path, completeSession(kOffsetStart) + fillFormat(lf::kSessionHeader, {kOffsetStart}) +
                      fillFormat(lf::kLauncherRecord, {kOffsetStart, lf::kLauncherStarted}) +
                      "2026/12/16 10:26:18 " + missing + "\n");
  const ProcessResult table = runReader({"--english", path});
  EXPECT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> lines = testing::linesOf(table.out);
  // The column heads, a row for each of the two sessions, the gloss under the second one's row,
  // and a closing line. Without --english the gloss goes and four are left.
  ASSERT_EQ(lines.size(), 5u) << table.out;
  EXPECT_TRUE(lines[2].ends_with("fatal: " + missing)) << lines[2];
  EXPECT_EQ(lines[3],
            "    en: The Node.js executable does not exist (bundle check); exit status 1.");
  // Without it, one line a session.
  EXPECT_EQ(testing::linesOf(runReader({path}).out).size(), 4u);
}

// A log whose one session prints far more than a pipe holds.
std::string bigLog() {
  std::string output;
  const std::string line = fillFormat(lf::kStdoutRecord, {kOffsetStart, std::string(200, 'o')});
  // 5000 records of over 200 bytes make more than 1,000,000 bytes, against the 64 KiB a Linux pipe
  // holds by default. With a short log the program could finish writing before `head` leaves, and
  // the closed pipe would go untested.
  for (int i = 0; i < 5000; ++i)
    output += line;
  return completeSession(kOffsetStart, output);
}

TEST(CommandLineTest, AFailedWriteIsAnErrorAClosedPipeIsNot) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  writeFile(path, bigLog());
  const std::string binary = launcher::testing::mivoLogBinary();
  const std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin", "TZ=UTC0"};
  struct Case {
    const char* name;
    std::string shell; // $0 is mivo-log, $1 the log
    std::string out;   // mivo-log's standard error, then its status
  };
  // Redirections apply from left to right: 2>&1 first ties standard error to the captured output,
  // then >/dev/full takes standard output alone, where each write fails for want of space. The
  // other way round the message would be lost there too. In the last case descriptor 3 carries the
  // status around `head`, as a pipeline's own status is that of its last command. A program killed
  // by SIGPIPE would show 141 there (128 + 13), not 0.
  const Case cases[] = {
      {"full disk, show", "\"$0\" show 1 \"$1\" 2>&1 >/dev/full; echo $?",
       "mivo-log: cannot write the output: No space left on device\n2\n"},
      {"full disk, table", "\"$0\" \"$1\" 2>&1 >/dev/full; echo $?",
       "mivo-log: cannot write the output: No space left on device\n2\n"},
      {"full disk, help", "\"$0\" --help 2>&1 >/dev/full; echo $?",
       "mivo-log: cannot write the output: No space left on device\n2\n"},
      // The reader stops after a byte: mivo-log ends quietly, status 0.
      {"closed pipe", "{ { \"$0\" show 1 \"$1\"; echo $? >&3; } | head -c 1 >/dev/null; } 3>&1",
       "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result =
        launcher::testing::runProcess({"/bin/sh", "-c", c.shell, binary, path}, environment);
    EXPECT_EQ(result.out, c.out);
    // The closed pipe case leaves mivo-log's standard error unredirected, so a complaint about the
    // pipe would turn up here and not in `out`.
    EXPECT_EQ(result.err, "");
  }
}

} // namespace FILE_LOCAL
} // namespace mivolog
