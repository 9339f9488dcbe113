// mivo-log on logs that the launcher itself wrote: one run per way a
// session ends, the sweep's notices, and `show` with its glosses. If the
// launcher's log format changes, these fail.
#include "reader_log_fixture.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace mivolog::testing {
namespace FILE_LOCAL {

class ReaderTest : public ReaderLogTest {
protected:
  // The timestamp of the last [LAUNCHER] record: a fatal stop's end.
  std::string lastLauncherStamp() const {
    const std::vector<std::string> records = fieldsAfter(rawLog(), "[LAUNCHER] ");
    return records.empty() ? "" : records.back().substr(0, records.back().find(": "));
  }
};

TEST_F(ReaderTest, EachWayASessionEnds) {
  struct Case {
    const char* name;
    std::function<void(ReaderTest&)> prepare;
    JsonSession expected; // start, end and session filled from the log
    bool fatalEndsAtLastRecord = false;
    bool failed = true;
  };
  auto runtime = [](std::string body) { return [body](ReaderTest& t) { t.writeRuntime(body); }; };
  const Case cases[] = {
      {"clean run",
       runtime("echo 检查更新...\necho 'warning: no server' >&2\n"),
       {.ended = "exited", .status = 0, .stdoutLines = 1, .stderrLines = 1},
       false,
       false},
      {"status 3",
       runtime("echo one; echo two\nexit 3\n"),
       {.ended = "exited", .status = 3, .stdoutLines = 2}},
      {"updater killed by a signal",
       runtime("echo before\nkill -KILL $$\n"),
       {.ended = "signal", .status = 255, .stdoutLines = 1}},
      {"too long a line",
       runtime("echo err >&2\nhead -c 70000 /dev/zero | tr '\\0' x; echo; echo dropped\n"),
       {.ended = "exited", .status = 0, .stderrLines = 1, .errorRecords = 1}},
      {"fatal stop before the child starts",
       [](ReaderTest& t) { std::filesystem::remove(t.nodeExe()); },
       {.ended = "fatal"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(logPath());
    writeRuntime("exit 0\n");
    c.prepare(*this);
    run();
    JsonSession expected = c.expected;
    expected.session = 1;
    ASSERT_EQ(starts().size(), 1u) << rawLog();
    expected.start = starts().front();
    if (c.fatalEndsAtLastRecord) {
      expected.end = lastLauncherStamp();
      expected.fatalMessage = "Node.js可执行文件不存在: " + nodeExe();
    } else {
      ASSERT_EQ(ends().size(), 1u) << rawLog();
      expected.end = ends().front();
    }
    const ProcessResult json = reader({"--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, jsonLine(expected)) << rawLog();
    EXPECT_EQ(json.err, "");

    const ProcessResult failed = reader({"--failed", "--json"});
    EXPECT_EQ(failed.status, c.failed ? 0 : 1);
    EXPECT_EQ(failed.out, c.failed ? json.out : "");
  }
}

TEST_F(ReaderTest, TableShowsEverySessionAndTheTotals) {
  writeRuntime("echo out\nexit 3\n");
  run();
  std::filesystem::remove(nodeExe());
  run();
  ASSERT_EQ(starts().size(), 2u) << rawLog();
  const ProcessResult table = reader({});
  ASSERT_EQ(table.status, 0) << table.err;
  const std::vector<std::string> lines = linesOf(table.out);
  ASSERT_EQ(lines.size(), 4u) << table.out;
  // Columns of fixed widths: a row goes out as soon as its session is read.
  EXPECT_EQ(lines[0],
            "#        start                        took   stdout   stderr  errors  swept  "
            "sweep-fail  ended");
  EXPECT_TRUE(lines[1].starts_with("1        " + starts()[0] + "    ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("        1        0       0      0           0  status 3"))
      << lines[1];
  EXPECT_TRUE(lines[2].starts_with("2        " + starts()[1])) << lines[2];
  EXPECT_TRUE(lines[2].ends_with("  fatal: Node.js可执行文件不存在: " + nodeExe())) << lines[2];
  EXPECT_EQ(lines[3], "total: 2 sessions (0 status 0, 1 other status, 0 signal, 1 fatal, "
                      "0 unfinished, 0 overlapping); 1 stdout line, 0 stderr lines, "
                      "0 error records, 0 swept, 0 sweep failures");
}

TEST_F(ReaderTest, WithoutAFileItReadsTheLogUnderHomeAndSaysSo) {
  run();
  const ProcessResult result = runReader({"--json"}, home);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "mivo-log: reading " + logPath() + "\n");
  EXPECT_EQ(result.out, reader({"--json"}).out);
}

TEST_F(ReaderTest, ShowPrintsASessionAsItStandsWithGlossesOnRequest) {
  writeRuntime("echo 'first run'\necho warn >&2\nexit 3\n");
  run();
  writeRuntime("echo 'second run'\n");
  run();
  const std::string log = rawLog();
  const size_t second = log.find("=== 启动时间", 2);
  ASSERT_NE(second, std::string::npos);
  // The empty line before the second header is that header's.
  EXPECT_EQ(reader({"show", "1"}).out, log.substr(1, second - 2));
  EXPECT_EQ(reader({"show", "-1"}).out, log.substr(second));
  EXPECT_EQ(reader({"show", "-2"}).out, reader({"show", "1"}).out);
  const ProcessResult missing = reader({"show", "3"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no session 3"), std::string::npos) << missing.err;

  // With --english, each of the launcher's lines, and none of the updater's,
  // is followed by its gloss.
  const std::vector<std::string> shown = linesOf(reader({"show", "1", "--english"}).out);
  std::vector<std::string> withoutGlosses;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].starts_with("    en: "))
      continue;
    withoutGlosses.push_back(shown[i]);
    const bool glossed = i + 1 < shown.size() && shown[i + 1].starts_with("    en: ");
    const bool launchers = !shown[i].empty() && !shown[i].starts_with("[STDOUT] ") &&
                           !shown[i].starts_with("[STDERR] ");
    EXPECT_EQ(glossed, launchers) << shown[i];
  }
  EXPECT_EQ(withoutGlosses, linesOf(log.substr(1, second - 2)));
  const std::string text = reader({"show", "1", "--english"}).out;
  // Records with arguments are matched by their formats.
  EXPECT_NE(text.find("(隐藏控制台窗口)\n    en: The Node.js process (the updater) has started "
                      "with this process id"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("退出状态码: 3\n    en: Exit status code: the updater's exit status"),
            std::string::npos);
}

// Shell helpers, as in the launcher's sweep tests: `spawn NAME` starts a copy
// of sleep called NAME and waits until it runs.
const char* const kSpawn = R"sh(
mkdir -p "$TMPDIR/bin"
spawn() {
  [ -e "$TMPDIR/bin/$1" ] || cp /bin/sleep "$TMPDIR/bin/$1"
  "$TMPDIR/bin/$1" 1000 & last=$!
  while [ "$(cat /proc/$last/comm 2>/dev/null)" != "$1" ]; do sleep 0.01; done
}
)sh";

TEST_F(ReaderTest, SweepNoticesRunTogetherUntilTheNextHeader) {
  REQUIRE_PID_NAMESPACE();
  RunOptions options;
  options.before = std::string(kSpawn) + "spawn Mivo; spawn Mivo";
  // A second run, with nothing left to sweep: the killed stand-ins reaped
  // first, since a zombie still bears its name and can be "killed" again.
  options.after = "wait; \"$0\"; status=$?";
  ASSERT_EQ(run(options).status, 0);
  ASSERT_NE(rawLog().find("进程 Mivo 已结束进程 Mivo 已结束\n=== 启动时间"), std::string::npos)
      << rawLog();
  ASSERT_EQ(starts().size(), 2u) << rawLog();
  ASSERT_EQ(ends().size(), 2u) << rawLog();
  JsonSession first{.session = 1, .ended = "exited", .status = 0, .swept = 2};
  JsonSession second{.session = 2, .ended = "exited", .status = 0};
  first.start = starts()[0];
  second.start = starts()[1];
  first.end = ends()[0];
  second.end = ends()[1];
  const ProcessResult json = reader({"--json"});
  EXPECT_EQ(json.out, jsonLine(first) + jsonLine(second));
  EXPECT_EQ(json.err, "");
}

TEST_F(ReaderTest, AKillFailureAndItsStackTraceAreOneSweepFailure) {
  REQUIRE_PID_NAMESPACE();
  if (!launcher::testing::pathExists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs setpriv to run the launcher as nobody";
  // The launcher runs as nobody: a browser of root's it may not kill.
  for (const std::string& dir : {tmp.path(), tmp.path() + "/Mivo.app", contents, macos, resources,
                                 resources + "/nodejs", resources + "/updater"})
    ::chmod(dir.c_str(), 0755);
  ::chmod(home.c_str(), 0777);
  RunOptions options;
  options.before = std::string(kSpawn) + "spawn Mivo";
  options.command = "setpriv --reuid=nobody --regid=nogroup --clear-groups \"$0\"";
  options.after = "\"$0\"; status=$?";
  ASSERT_EQ(run(options).status, 0);
  const std::string log = rawLog();
  const size_t stack = log.find("堆栈信息: ");
  ASSERT_NE(stack, std::string::npos) << log;
  // The trace spans lines: they belong to the notice, not to the next session.
  ASSERT_NE(log.find('\n', stack), log.find("\n=== 启动时间", stack)) << log;
  const ProcessResult json = reader({"--json"});
  const std::vector<std::string> lines = linesOf(json.out);
  ASSERT_EQ(lines.size(), 2u) << json.out;
  EXPECT_NE(lines[0].find("\"swept\":0,\"sweep_failures\":1,"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"ended\":\"exited\",\"status\":0,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("\"swept\":1,\"sweep_failures\":0,"), std::string::npos) << lines[1];
  EXPECT_EQ(json.err, ""); // every line of the trace is known for what it is
  EXPECT_EQ(reader({"--failed", "--json"}).out, lines[0] + "\n");
}

} // namespace FILE_LOCAL
} // namespace mivolog::testing
