// The built mivo-log reading its log from standard input ("-"), a pipe or a
// file, in every view, and the notes it writes on standard error.
#include "hand_made_log.h"
#include "reader_test_support.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace {

using launcher::testing::ProcessResult;
using launcher::testing::runProcess;
using launcher::testing::TempDir;
using launcher::testing::writeFile;
using testing::completeSession;
using testing::runReader;

// mivo-log with `arguments` then "-", its standard input `how`: "pipe"
// (through cat) or "file" (redirected).
ProcessResult readerOnStandardInput(std::vector<std::string> arguments, const std::string& path,
                                    const std::string& how) {
  std::string command = how == "pipe" ? "cat \"$1\" | \"$0\"" : "\"$0\"";
  for (size_t i = 0; i < arguments.size(); ++i)
    command += " \"${" + std::to_string(i + 2) + "}\"";
  command += how == "pipe" ? " -" : " - <\"$1\"";
  std::vector<std::string> argv = {"/bin/sh", "-c", command, MIVO_LOG_BINARY, path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProcess(argv, {"PATH=/usr/bin:/bin", "TZ=UTC0", "TMPDIR=" + ::testing::TempDir()});
}

TEST(StandardInputTest, EveryViewReadsStandardInputAsItReadsTheFile) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  const std::string start = "2025-11-12T09:05:40Z";
  // Longer than a pipe holds, so that it cannot be read again from the pipe.
  const std::string output =
      fillFormat(logformat::kStdoutRecord, {start, std::string(200 * 1024, 'x')});
  writeFile(path, completeSession(start, output, 3, "进程 Mivo 已结束") + completeSession(start) +
                      completeSession(start, output, 0));
  const std::vector<std::vector<std::string>> views = {
      {}, {"--json"}, {"--failed"}, {"--last", "1", "--json"}, {"show", "1"}, {"show", "-1"}};
  for (const std::vector<std::string>& view : views) {
    std::vector<std::string> fromFile = view;
    fromFile.push_back(path);
    const ProcessResult expected = runReader(fromFile);
    ASSERT_EQ(expected.status, 0) << expected.err;
    for (const char* how : {"pipe", "file"}) {
      const ProcessResult got = readerOnStandardInput(view, path, how);
      const std::string name = (view.empty() ? std::string("table") : view[0]) + " from a " + how;
      EXPECT_EQ(got.status, 0) << name << ": " << got.err;
      EXPECT_EQ(got.err, "") << name;
      EXPECT_TRUE(got.out == expected.out)
          << name << ": " << got.out.size() << " bytes, " << expected.out.size() << " expected";
    }
  }
}

TEST(StandardInputTest, AnEmptyPipeIsAnEmptyLog) {
  const ProcessResult result =
      runProcess({"/bin/sh", "-c", "true | \"$0\" -", MIVO_LOG_BINARY}, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("standard input is empty"), std::string::npos) << result.err;
}

TEST(NotesTest, CountsOfOneAreSingular) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  struct Case {
    std::string log, note;
  };
  const std::string session = completeSession("2025-11-12T09:05:40Z");
  const Case cases[] = {
      {"stray\n" + session, "1 line before the first session header is not part of any session"},
      {"a\nb\n" + session, "2 lines before the first session header are not part of any session"},
      {session + "stray\n", "1 line is of no kind the launcher writes"},
      {session + "a\nb\n", "2 lines are of no kind the launcher writes"},
      {"hello\n", "its one line is not a session header"},
  };
  for (const Case& c : cases) {
    writeFile(path, c.log);
    const ProcessResult result = runReader({path});
    EXPECT_NE(result.err.find(c.note), std::string::npos) << result.err;
  }
}

} // namespace
} // namespace mivolog
