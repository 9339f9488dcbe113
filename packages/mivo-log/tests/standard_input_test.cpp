// The built mivo-log reading its log from standard input ("-"), a pipe or a
// file, in every view, and the notes it writes on standard error.
#include "built_programs.h"
#include "hand_made_log.h"
#include "reader_test_support.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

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
  // With sh -c, the first word after the command is $0, here the reader's binary, and the next is
  // $1, the log's path. Passing them as parameters keeps the shell from splitting or expanding
  // them.
  std::string command = how == "pipe" ? "cat \"$1\" | \"$0\"" : "\"$0\"";
  // The reader's own arguments start at $2, hence i + 2. For {"--last", "1"} through a pipe the
  // command becomes: cat "$1" | "$0" "${2}" "${3}" -
  for (size_t i = 0; i < arguments.size(); ++i)
    command += " \"${" + std::to_string(i + 2) + "}\"";
  command += how == "pipe" ? " -" : " - <\"$1\"";
  std::vector<std::string> argv = {"/bin/sh", "-c", command, launcher::testing::mivoLogBinary(),
                                   path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The environment is given in full: PATH so that the shell finds cat, and a fixed time zone.
  return runProcess(argv, {"PATH=/usr/bin:/bin", "TZ=UTC0", "TMPDIR=" + ::testing::TempDir()});
}

TEST(StandardInputTest, EveryViewReadsStandardInputAsItReadsTheFile) {
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  const std::string start = "2025-11-12T09:05:40Z";
  // Longer than a pipe holds, so that it cannot be read again from the pipe.
  const std::string output =
      fillFormat(logformat::kStdoutRecord, {start, std::string(200 * 1024, 'x')});
  // An unfinished session too, whose time taken comes from its last record.
  const std::string later = "2025-11-12T09:07:05Z";
  const std::string lastRecord = fillFormat(logformat::kStderrRecord, {later, "Error: gone"});
  const std::string whole = completeSession(start, lastRecord);
  // Cut just behind the last record, so no closing block follows. The time taken can then only run
  // from 09:05:40 to 09:07:05, which is 85 seconds.
  const std::string unfinished = whole.substr(0, whole.find(lastRecord) + lastRecord.size());
  // The long output is in the first and the last session, the two that "show 1" and "show -1"
  // print, so both have to give back more than a pipe holds.
  writeFile(path, completeSession(start, output, 3, "进程 Mivo 已结束") + completeSession(start) +
                      unfinished + completeSession(start, output, 0));
  const std::vector<std::vector<std::string>> views = {{},
                                                       {"--json"},
                                                       {"--failed"},
                                                       {"--last", "1", "--json"},
                                                       {"show", "1"},
                                                       {"show", "-1"},
                                                       {"errors"},
                                                       {"errors", "--last", "2", "--json"}};
  for (const std::vector<std::string>& view : views) {
    std::vector<std::string> fromFile = view;
    fromFile.push_back(path);
    // The run on the named file is the yardstick: its output is compared byte for byte, so no
    // expected text has to be kept here for each view.
    const ProcessResult expected = runReader(fromFile);
    ASSERT_EQ(expected.status, 0) << expected.err;
    for (const char* how : {"pipe", "file"}) {
      const ProcessResult got = readerOnStandardInput(view, path, how);
      const std::string name = (view.empty() ? std::string("table") : view[0]) + " from a " + how;
      EXPECT_EQ(got.status, 0) << name << ": " << got.err;
      EXPECT_EQ(got.err, "") << name;
      // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two outputs of some
      // 200 KiB each.
      EXPECT_TRUE(got.out == expected.out)
          << name << ": " << got.out.size() << " bytes, " << expected.out.size() << " expected";
    }
  }
}

// A log of `sessions` sessions, one in three failed.
std::string manySessions(int sessions) {
  std::string log;
  for (int i = 0; i < sessions; ++i) {
    // Sessions start one second apart from 09:10:00: i = 125 gives minute 10 + 2 and second 05, so
    // 09:12:05. The minute stays within 10 to 59 and needs no padding; after 3000 sessions the
    // times begin again.
    const std::string start = "2025-11-12T09:" + std::to_string(10 + i / 60 % 50) + ":" +
                              (i % 60 < 10 ? "0" : "") + std::to_string(i % 60) + "Z";
    log += completeSession(
        start, fillFormat(logformat::kStderrRecord, {start, "Error: try " + std::to_string(i)}),
        i % 3 == 0 ? 1 : 0);
  }
  return log;
}

TEST(StandardInputTest, APipeIsReadAsItComesNotCopied) {
  // 64 MiB through a pipe, with no file allowed to grow past 512 KiB
  // (ulimit -f, in blocks of 512 bytes): a copy of the pipe would be ended
  // by SIGXFSZ. The views that read the log once take it as it comes.
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  const std::string log = manySessions(1000);
  writeFile(path, log);
  // The division rounds down, so one more copy is added to make sure that at least 64 MiB go
  // through the pipe.
  const size_t copies = (size_t{64} << 20) / log.size() + 1;
  for (const std::vector<std::string>& view : std::vector<std::vector<std::string>>{
           {"--json", "--last", "1"}, {"--failed", "--since", "2030-01-01"}, {"errors"}}) {
    // The limit is set in the shell before the pipeline starts, so the reader inherits it. The
    // loop sends the same small file again and again, and no large file has to exist on disk.
    std::string command = "ulimit -f 1024; i=0; while [ $i -lt " + std::to_string(copies) +
                          " ]; do cat \"$1\"; i=$((i + 1)); done | \"$0\"";
    for (const std::string& argument : view)
      command += " " + argument;
    command += " -";
    // A pipeline's status is that of its last command, so the status checked below is the reader's
    // and not that of the loop feeding it.
    const ProcessResult result =
        runProcess({"/bin/sh", "-c", command, launcher::testing::mivoLogBinary(), path},
                   {"PATH=/usr/bin:/bin", "TZ=UTC0", "TMPDIR=" + dir.path()});
    SCOPED_TRACE(view.front());
    // Every session starts in 2025, so --failed with --since 2030-01-01 chooses none: status 1 and
    // no output. The other two views find something and end with 0.
    EXPECT_EQ(result.status, view.front() == "--failed" ? 1 : 0) << result.err;
    EXPECT_EQ(result.out.empty(), view.front() == "--failed") << result.out.substr(0, 200);
    if (view.front() == "--json") {
      // Session numbers run on through the copies, 1000 in each, so the last session's number
      // shows that the pipe was read to its end.
      EXPECT_NE(result.out.find("\"session\":" + std::to_string(copies * 1000) + ","),
                std::string::npos)
          << result.out;
    }
  }
}

TEST(StandardInputTest, ShowCopiesAPipeUpToItsCapOnly) {
  // Show reads its session again, from a copy of the pipe: past the cap
  // (made small here), one message and status 2; below it, the session.
  TempDir dir;
  const std::string path = dir.path() + "/launcher.log";
  const std::string log = manySessions(100);
  writeFile(path, log);
  struct Case {
    size_t cap;
    std::string show;
    int status;
  };
  // A log of exactly the cap's size is still accepted, one byte more is refused. The refusal holds
  // for session 1 as well, although it lies at the very start of the log.
  const Case cases[] = {
      {log.size() - 1, "1", 2}, {log.size() - 1, "-1", 2}, {log.size(), "-1", 0},
      {log.size(), "1", 0},     {size_t{3} << 20, "2", 0},
  };
  for (const Case& c : cases) {
    const ProcessResult result =
        runProcess({"/bin/sh", "-c", "cat \"$1\" | \"$0\" show " + c.show + " -",
                    launcher::testing::mivoLogBinary(), path},
                   {"PATH=/usr/bin:/bin", "TZ=UTC0", "TMPDIR=" + dir.path(),
                    "MIVO_LOG_INTERNAL_TEST_SPOOL_CAP=" + std::to_string(c.cap)});
    SCOPED_TRACE("cap " + std::to_string(c.cap) + ", show " + c.show);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.status == 2) {
      // Nothing of the session may be printed before the refusal, so that a reader of the output
      // never takes a part for the whole.
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "mivo-log: cannot open standard input: the pipe holds more than the " +
                                std::to_string(c.cap) +
                                " bytes that show copies of a piped log; save the log to a file "
                                "and name that file\n");
    } else {
      EXPECT_EQ(result.out, runReader({"show", c.show, path}).out);
    }
  }
}

TEST(StandardInputTest, AnEmptyPipeIsAnEmptyLog) {
  // true writes nothing and exits, so the reader meets the end of its input at once.
  const ProcessResult result =
      runProcess({"/bin/sh", "-c", "true | \"$0\" -", launcher::testing::mivoLogBinary()},
                 {"PATH=/usr/bin:/bin"});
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
  // Each kind of note comes with one line and with two, since the verb changes along with the
  // noun. The last log has no header at all and gets a message of its own, not the note on lines
  // before the first session.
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

} // namespace FILE_LOCAL
} // namespace mivolog
