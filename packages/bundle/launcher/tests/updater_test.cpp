// The updater child, the relay of its output and the closing block.
#include "launcher_fixture.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string_view>

namespace launcher::testing {
namespace FILE_LOCAL {

class UpdaterTest : public LauncherTest {
protected:
  // Builds the expected log from the fixture's own paths, so a test states just the records
  // between the opening and closing blocks and, when it is not 0, the exit code.
  ExpectedSession session(std::string output, int exitCode = 0) const {
    return {nodeExe(), updaterScript(), macos, logPath(), std::move(output), exitCode};
  }
};

// The two streams are separate pipes, so the timers at 50 and 100 ms space the writes out to make
// the order of the records predictable. The last write has no line feed, yet its record must end
// with one.
TEST_F(UpdaterTest, RealNodeRunsTheUpdaterScript) {
  REQUIRE_TEST_NODE(22);
  useRealNode("console.log('检查更新...');\n"
              "setTimeout(() => { console.error('警告: 离线'); }, 50);\n"
              "setTimeout(() => { process.stdout.write('完成'); process.exitCode = 0; }, 100);\n",
              testNode(22));
  const ProcessResult result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(withoutMonitorStart(log()), expectedSession(session("[STDOUT] TS: 检查更新...\n"
                                                                "[STDERR] TS: 警告: 离线\n"
                                                                "[STDOUT] TS: 完成\n")));
}

TEST_F(UpdaterTest, ChildGetsItsProgramArgumentsDirectoryAndStreams) {
  // The runtime is a shell script in node's place, so $0 is its own path and $1 the updater
  // script. `$$` is the shell's process ID even when ls lists the descriptors, so those that ls
  // opens for itself do not count.
  writeRuntime(R"sh(echo "argv: $0 | $1 | $#"
echo "cwd: $(pwd -P) | PWD=$PWD"
echo "stdin: $(readlink /proc/$$/fd/0)"
ls -l /proc/$$/fd
o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2)
case "$o $e" in pipe:*' 'pipe:*) [ "$o" != "$e" ] && echo 'two pipes';; esac
read line; echo "read: $? '$line'"
)sh");
  RunOptions options;
  // A wrong PWD in the launcher's environment must not show in the child, whose record below has
  // to name the directory it really runs in.
  options.environment["PWD"] = "/somewhere/else";
  // Descriptors the launcher was started with must not reach the child.
  options.command = "\"$0\" 3</dev/null 4</dev/null 5>/dev/null 7</dev/null 9</dev/null";
  const ProcessResult result = run(options);
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> records = recordsOf(log(), "STDOUT");
  std::vector<std::string> listing;
  // The predicate also collects: each line of the ls listing is copied to `listing` before it is
  // erased, which leaves the echoed records in their order for the exact comparison.
  std::erase_if(records, [&](const std::string& record) {
    const bool fromLs = record.find(" -> ") != std::string::npos || record.starts_with("total ");
    if (fromLs)
      listing.push_back(record);
    return fromLs;
  });
  // The closing "read: 1 ''" is the shell's read failing at once with an empty line, as it does at
  // the end of /dev/null.
  EXPECT_EQ(records,
            (std::vector<std::string>{"argv: " + nodeExe() + " | " + updaterScript() + " | 1",
                                      "cwd: " + macos + " | PWD=" + macos, "stdin: /dev/null",
                                      "two pipes", "read: 1 ''"}));

  // Besides 0, 1 and 2 the shell holds only its own script open.
  const std::regex entry(".* (\\d+) -> (.*)");
  std::vector<int> inherited;
  for (const std::string& line : listing) {
    std::smatch match;
    // The "total" line has no arrow and is passed over here.
    if (!std::regex_match(line, match, entry))
      continue;
    const int fd = std::stoi(match[1]);
    // A descriptor above 2 is excused just when it points at the script being run. Anything else,
    // such as 3 or 9 from the command above, lands in the list and fails the comparison.
    if (fd <= 2 || match[2] != nodeExe())
      inherited.push_back(fd);
  }
  // ls sorts names as text, which would put 10 before 2.
  std::sort(inherited.begin(), inherited.end());
  EXPECT_EQ(inherited, (std::vector<int>{0, 1, 2})) << ::testing::PrintToString(listing);
}

// `exitCode` is what the log's closing block must show and `launcherStatus` what the launcher
// itself exits with. They differ for a child ended by a signal: -1 in the log, 255 as the status,
// since a process status keeps the low eight bits.
struct ExitCase {
  const char* runtime;
  int exitCode;
  int launcherStatus;
};

TEST_F(UpdaterTest, ExitCodeBecomesTheLaunchersStatus) {
  const ExitCase cases[] = {
      {"exit 0\n", 0, 0},           {"exit 3\n", 3, 3},           {"exit 255\n", 255, 255},
      {"kill -KILL $$\n", -1, 255}, {"kill -TERM $$\n", -1, 255},
  };
  for (const ExitCase& c : cases) {
    // The whole log is compared, so the records of the case before must be gone.
    std::filesystem::remove(logPath());
    writeRuntime(c.runtime);
    EXPECT_EQ(run().status, c.launcherStatus) << c.runtime;
    EXPECT_EQ(withoutMonitorStart(log()), expectedSession(session("", c.exitCode))) << c.runtime;
  }
}

// One carriage return before the line feed belongs to the line's end: "after empty\r\r\n" keeps
// the first of its two, while the one inside "lone\rcr" stays. An empty line still makes a record,
// and a last line without a feed loses its final carriage return as well. The expected NUL is
// added as a std::string because a literal would be cut off there.
TEST_F(UpdaterTest, LineRules) {
  writeRuntime("printf 'crlf\\r\\n\\nafter empty\\r\\r\\n'\n"
               "printf 'bytes \\377\\376\\000\\001 end\\n'\n"
               "printf 'lone\\rcr\\nlast without feed\\r'\n");
  ASSERT_EQ(run().status, 0);
  EXPECT_EQ(withoutMonitorStart(log()),
            expectedSession(session("[STDOUT] TS: crlf\n"
                                    "[STDOUT] TS: \n"
                                    "[STDOUT] TS: after empty\r\n"
                                    "[STDOUT] TS: bytes \377\376" +
                                    std::string(1, '\0') +
                                    "\001 end\n"
                                    "[STDOUT] TS: lone\rcr\n"
                                    "[STDOUT] TS: last without feed\n")));
}

TEST_F(UpdaterTest, OverLongLineStopsOnlyItsOwnStream) {
  // The two long lines sit on either side of the limit: 65535 bytes pass and 65536 do not. The
  // stderr loop runs in the background meanwhile, and `wait` keeps the shell until it has
  // finished.
  writeRuntime("x() { head -c \"$1\" /dev/zero | tr '\\0' x; }\n"
               "(for i in $(seq 1 300); do echo \"err $i\"; done) >&2 &\n"
               "x 65535; echo\n"
               "x 65536; echo\n"
               "echo 'not logged'\n"
               "wait\n");
  ASSERT_EQ(run().status, 0);
  const std::string text = log();
  const std::vector<std::string> out = recordsOf(text, "STDOUT");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], std::string(65535, 'x'));
  // The error record and the launcher's record after it are two writes: a
  // record of the stderr relay, running meanwhile, may stand between them.
  const std::string errorRecord =
      "[STDOUT ERROR] TS: line too long: more than 65535 bytes before the line feed\n";
  const std::string scanError =
      "[LAUNCHER] TS: STDOUT扫描错误: line too long: more than 65535 bytes before the line feed\n";
  EXPECT_EQ(countOf(text, errorRecord), 1u);
  EXPECT_EQ(countOf(text, scanError), 1u);
  EXPECT_LT(text.find(errorRecord), text.find(scanError));
  EXPECT_EQ(text.find("not logged"), std::string::npos);
  std::vector<std::string> expectedErr;
  for (int i = 1; i <= 300; ++i)
    expectedErr.push_back("err " + std::to_string(i));
  // All 300 lines must arrive in order, which shows that the failure on stdout left the other
  // relay running.
  EXPECT_EQ(recordsOf(text, "STDERR"), expectedErr);
  EXPECT_EQ(text.find("[STDERR ERROR]"), std::string::npos);
}

TEST_F(UpdaterTest, OutputAfterAnOverLongLineIsReadAndDropped) {
  // 20 MB after the long line: far more than a pipe holds.
  writeRuntime("head -c 70000 /dev/zero | tr '\\0' x\n"
               "head -c 20000000 /dev/zero | tr '\\0' '\\n'\n"
               "echo finished >&2\n"
               "exit 4\n");
  // If nobody read stdout after the error, the child would block on a full pipe and reach neither
  // `echo finished` nor `exit 4`.
  const ProcessResult result = run();
  EXPECT_EQ(result.status, 4);
  const std::string text = withoutMonitorStart(log());
  EXPECT_EQ(text, expectedSession(session(
                      "[STDOUT ERROR] TS: line too long: more than 65535 bytes before the line "
                      "feed\n"
                      "[LAUNCHER] TS: STDOUT扫描错误: line too long: more than 65535 bytes before "
                      "the line feed\n"
                      "[STDERR] TS: finished\n",
                      4)));
}

// The subshell inherits stdout, so the pipe stays open for a second after the shell has exited.
// "late" must still come before the closing block, so the child's exit alone may not end the
// session.
TEST_F(UpdaterTest, GrandchildHoldingTheStreamIsWaitedFor) {
  writeRuntime("(sleep 1; echo late) &\n"
               "echo early\n"
               "exit 0\n");
  ASSERT_EQ(run().status, 0);
  EXPECT_EQ(withoutMonitorStart(log()), expectedSession(session("[STDOUT] TS: early\n"
                                                                "[STDOUT] TS: late\n")));
}

TEST_F(UpdaterTest, HeavyOutputOnBothStreamsStaysWholeAndInOrder) {
  // Lines of many lengths on both streams at once: every length from 0 to
  // 2,999 bytes in each 3,000 lines (37 and 3,000 have no common factor).
  // The sanitizers look for faults, not volume, and run many times slower.
#if defined(LAUNCHER_SANITIZED)
  constexpr int kLines = 4000;
#else
  constexpr int kLines = 20000;
#endif
  writeRuntime("gen() { awk -v tag=\"$1\" -v lines=" + std::to_string(kLines) +
               " 'BEGIN { pad = sprintf(\"%3000s\", \"\"); "
               "for (i = 1; i <= lines; i++) print tag, i, substr(pad, 1, (i * 37) % 3000) }'; }\n"
               "gen out &\n"
               "gen err >&2\n"
               "wait\n");
  ASSERT_EQ(run().status, 0);
  const std::string text = log();
  for (const char* tag : {"out", "err"}) {
    const std::vector<std::string> records =
        recordsOf(text, tag == std::string("out") ? "STDOUT" : "STDERR");
    ASSERT_EQ(records.size(), static_cast<size_t>(kLines)) << tag;
    for (int i = 1; i <= kLines; ++i) {
      const std::string expected =
          std::string(tag) + " " + std::to_string(i) + " " + std::string((i * 37) % 3000, ' ');
      // ASSERT stops at the first difference, as one lost line would shift and fail every line
      // after it.
      ASSERT_EQ(records[i - 1], expected) << tag << " line " << i;
    }
  }
  // Every line of the log is one of the session's line kinds.
  const std::vector<std::string> kinds = {"[STDOUT] TS: ", "[STDERR] TS: ", "[LAUNCHER] TS: ",
                                          "=== ",          "--- ",          "结束时间: TS",
                                          "退出状态码: 0"};
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    // The log must end in a line feed; a last line without one counts as a broken record.
    ASSERT_NE(end, std::string::npos);
    const std::string_view line(text.data() + at, end - at);
    ASSERT_TRUE(line.empty() ||
                std::any_of(kinds.begin(), kinds.end(),
                            [&](const std::string& k) { return line.starts_with(k); }))
        << "mixed line: " << line.substr(0, 200);
    at = end + 1;
  }
}

struct StartFailureCase {
  const char* name;
  // A plain function pointer, so the lambdas capture nothing and get the fixture as their
  // argument.
  void (*prepare)(LauncherTest&);
  const char* description;
};

TEST_F(UpdaterTest, StartFailuresAreFatal) {
  const StartFailureCase cases[] = {
      {"not executable", [](LauncherTest& t) { ::chmod(t.nodeExe().c_str(), 0644); },
       "Permission denied"},
      {"a directory",
       [](LauncherTest& t) {
         std::filesystem::remove(t.nodeExe());
         makeDirectories(t.nodeExe());
       },
       "Permission denied"},
      {"wrong format",
       [](LauncherTest& t) {
         // The literal is split because a hex escape takes in every hex digit that follows, and
         // the E would become part of it. Mode 0755 lets the start get past the permission check
         // and fail on the format.
         writeFile(t.nodeExe(),
                   "\x7f"
                   "ELF garbage\n",
                   0755);
       },
       "Exec format error"},
  };
  for (const StartFailureCase& c : cases) {
    // The case before may have left a directory or a file without execute permission here, so the
    // path is cleared and a working runtime written before `prepare` spoils it.
    std::filesystem::remove_all(nodeExe());
    writeRuntime("exit 0\n");
    std::filesystem::remove(logPath());
    c.prepare(*this);

    const ProcessResult result = run();
    EXPECT_EQ(result.status, 1) << c.name;
    // The diagnostic is expected in the log, after the error record, and not on standard error. No
    // closing block follows it.
    EXPECT_EQ(result.err, "") << c.name;
    const std::string errorMsg =
        "启动进程失败: start " + nodeExe() + " in " + macos + ": " + c.description;
    EXPECT_EQ(log(), "\n=== 启动时间: TS ===\n"
                     "[LAUNCHER] TS: 启动器开始运行\n"
                     "[LAUNCHER] TS: 文件检查完成，所有必需文件存在\n"
                     "[LAUNCHER] TS: 启动命令: " +
                         nodeExe() + " " + updaterScript() +
                         "\n"
                         "[LAUNCHER] TS: 二进制文件目录: " +
                         macos +
                         "\n"
                         "--- 进程输出开始 ---\n"
                         "[LAUNCHER] TS: 错误: " +
                         errorMsg + "\nDIAG " + errorMsg + "\n")
        << c.name;
  }
}

} // namespace FILE_LOCAL
} // namespace launcher::testing
