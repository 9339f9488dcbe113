// The browser sweep at the end of a run, against real processes inside the
// run's own PID namespace. Browser stand-ins are copies of sleep.
#include "launcher_fixture.h"

#include <filesystem>
#include <sys/stat.h>

namespace launcher::testing {
namespace FILE_LOCAL {

// Shell helpers for the run's namespace: `spawn NAME [ARGV0]` starts a copy
// of sleep called NAME (with ARGV0 as its argv[0] when given), waits until
// it runs and sets $last to its pid; `outcome PID LABEL` ends it if it is
// still running and records "LABEL killed" or "LABEL alive".
const char* const kHelpers = R"sh(
spawn() {
  [ -e "$TMPDIR/bin/$1" ] || cp /bin/sleep "$TMPDIR/bin/$1"
  if [ -n "$2" ]; then bash -c 'exec -a "$1" "$0" 1000' "$TMPDIR/bin/$1" "$2" & else "$TMPDIR/bin/$1" 1000 & fi
  last=$!
  short=$(printf '%.15s' "$1")
  while [ "$(cat /proc/$last/comm 2>/dev/null)" != "$short" ]; do sleep 0.01; done
}
outcome() {
  kill -TERM "$1" 2>/dev/null; wait "$1"
  if [ $? -eq 137 ]; then echo "$2 killed" >>"$TMPDIR/outcome"; else echo "$2 alive" >>"$TMPDIR/outcome"; fi
}
)sh";

class SweepTest : public LauncherTest {
protected:
  void SetUp() override {
    LauncherTest::SetUp();
    if (!IsSkipped())
      makeDirectories(tmp.path() + "/bin");
  }
  ProcessResult runWith(const std::string& before, const std::string& after,
                        const std::string& command = "\"$0\"") {
    RunOptions options;
    options.before = std::string(kHelpers) + before;
    options.after = after;
    options.command = command;
    return run(options);
  }
  std::string outcome() const { return readFile(tmp.path() + "/outcome"); }
  std::string sessionEnd() const {
    return "[LAUNCHER] TS: 日志已保存到: " + logPath() + "\n[LAUNCHER] TS: 启动器运行完成\n";
  }
};

TEST_F(SweepTest, NoBrowserNoNotices) {
  REQUIRE_PID_NAMESPACE();
  const ProcessResult result = runWith("spawn Other; a=$last", "outcome $a other");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(log().ends_with(sessionEnd()));
  EXPECT_EQ(outcome(), "other alive\n");
}

TEST_F(SweepTest, EveryBrowserIsKilledAndNothingElse) {
  REQUIRE_PID_NAMESPACE();
  const ProcessResult result =
      runWith("spawn Mivo; a=$last; spawn mivo; b=$last; spawn Mivoo; c=$last; spawn Mivo; d=$last",
              "outcome $a Mivo-1; outcome $b mivo; outcome $c Mivoo; outcome $d Mivo-2");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(outcome(), "Mivo-1 killed\nmivo alive\nMivoo alive\nMivo-2 killed\n");
  // Both notices run together on the line after the session's last record.
  EXPECT_TRUE(log().ends_with(sessionEnd() + "进程 Mivo 已结束进程 Mivo 已结束")) << log();
}

TEST_F(SweepTest, LongNamesAreTakenFromTheArguments) {
  REQUIRE_PID_NAMESPACE();
  // Short names of 15 bytes or more may be cut, so the first argument's last
  // element counts: "/x/Mivo" is a browser, whatever the file is called.
  const ProcessResult result =
      runWith("spawn MivoBrowserHelperProcess /x/Mivo; a=$last\n"
              "spawn MivoBrowserHelperProcess /x/Other; b=$last\n"
              "spawn Mivo0123456789X; c=$last",
              "outcome $a long-as-Mivo; outcome $b long-as-Other; outcome $c long-plain");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(outcome(), "long-as-Mivo killed\nlong-as-Other alive\nlong-plain alive\n");
  EXPECT_TRUE(log().ends_with(sessionEnd() + "进程 Mivo 已结束")) << log();
}

TEST_F(SweepTest, AnotherUsersBrowserIsReportedAsAKillFailure) {
  REQUIRE_PID_NAMESPACE();
  if (!pathExists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs setpriv to run the launcher as nobody";
  // The launcher runs as nobody: it may read the bundle and write its log.
  for (const std::string& dir : {tmp.path(), tmp.path() + "/Mivo.app", contents, macos, resources,
                                 resources + "/nodejs", resources + "/updater"})
    ::chmod(dir.c_str(), 0755);
  ::chmod(home.c_str(), 0777);

  const ProcessResult result = runWith(
      "spawn Mivo; rootOwned=$last\n"
      "setpriv --reuid=nobody --regid=nogroup --clear-groups "
      "\"$TMPDIR/bin/Mivo\" 1000 & own=$!\n"
      "while [ \"$(stat -c %U /proc/$own)\" != nobody ] || [ \"$(cat /proc/$own/comm)\" != Mivo ]; "
      "do sleep 0.01; done",
      "outcome $rootOwned root; outcome $own nobody",
      "setpriv --reuid=nobody --regid=nogroup --clear-groups \"$0\"");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(outcome(), "root alive\nnobody killed\n");
  const std::string text = log();
  const std::string failure = sessionEnd() + "强制结束进程出错: Operation not permitted堆栈信息: ";
  const size_t at = text.find(failure);
  ASSERT_NE(at, std::string::npos) << text;
  // A stack trace, then the notice for nobody's own browser.
  EXPECT_TRUE(text.ends_with("进程 Mivo 已结束")) << text;
  EXPECT_GT(text.size(), at + failure.size() + std::string("进程 Mivo 已结束").size());
}

TEST_F(SweepTest, LauncherNamedMivoSparesItselfAndKeepsTheUpdaterStatus) {
  REQUIRE_PID_NAMESPACE();
  installLauncher(macos + "/Mivo");
  // One browser started before the launcher, one by the updater after it,
  // so with a higher pid than the launcher's.
  writeRuntime("\"$TMPDIR/bin/Mivo\" 1000 >/dev/null 2>&1 &\n"
               "echo $! >\"$TMPDIR/late.pid\"\n"
               "while [ \"$(cat /proc/$!/comm)\" != Mivo ]; do sleep 0.01; done\n"
               "exit 3\n");
  const ProcessResult result =
      runWith("spawn Mivo; early=$last",
              "outcome $early early\n"
              "late=$(cat \"$TMPDIR/late.pid\")\n"
              "for i in $(seq 1 1000); do\n"
              "  state=$(awk '{print $3}' /proc/$late/stat 2>/dev/null)\n"
              "  [ \"$state\" = S ] || break; sleep 0.01\n"
              "done\n"
              "[ \"$state\" = S ] && echo 'late alive' >>\"$TMPDIR/outcome\" || echo 'late killed' "
              ">>\"$TMPDIR/outcome\"",
              "\"$TMPDIR/Mivo.app/Contents/MacOS/Mivo\"");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(outcome(), "early killed\nlate killed\n");
  EXPECT_TRUE(log().ends_with(sessionEnd() + "进程 Mivo 已结束进程 Mivo 已结束")) << log();
  EXPECT_NE(log().find("Node.js进程已结束，退出状态码: 3\n"), std::string::npos);
}

} // namespace FILE_LOCAL
} // namespace launcher::testing
