// The launcher started the way a hostile or careless parent or machine would
// start it: signals ignored or blocked, standard streams and the log on pipes
// whose reader has gone, file-size limits, a file system that fills up, no
// threads to be had. It runs to its normal end with the updater's status.
#include "built_programs.h"
#include "launcher_fixture.h"

#include <filesystem>
#include <sys/stat.h>

namespace launcher::testing {
namespace FILE_LOCAL {

// A sleeping process named Mivo, started before the launcher; afterwards
// $TMPDIR/browser-status holds its status (137: the sweep killed it).
constexpr const char* kStartBrowser =
    "mkdir -p \"$TMPDIR/bin\"; cp /bin/sleep \"$TMPDIR/bin/Mivo\"\n"
    "\"$TMPDIR/bin/Mivo\" 1000 & browser=$!\n"
    "while [ \"$(cat /proc/$browser/comm)\" != Mivo ]; do sleep 0.01; done\n";
// A browser that the sweep missed is ended here, so that a failing run does
// not wait for it. A killed one may take a moment to die, and the shell may
// already have reaped it.
constexpr const char* kReapBrowser =
    "alive() { [ -e /proc/$browser ] && [ \"$(cut -d' ' -f3 /proc/$browser/stat)\" != Z ]; }\n"
    "i=0; while alive && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n"
    "if alive; then\n"
    "  echo missed >\"$TMPDIR/browser-status\"; kill -KILL $browser; wait $browser\n"
    "else { wait $browser; echo $? >\"$TMPDIR/browser-status\"; } 2>/dev/null; fi\n";

// The updater prints 200 numbered lines on each stream, then leaves a mark.
constexpr const char* kBusyUpdater = "i=0; while [ $i -lt 200 ]; do echo \"out $i\"; "
                                     "echo \"err $i\" >&2; i=$((i+1)); done\n"
                                     "touch \"$TMPDIR/updater-finished\"\n";

class HostileStartTest : public LauncherTest {
protected:
  void expectRunCompleted(const ProcessResult& result, int status) {
    EXPECT_EQ(result.status, status) << result.err;
    EXPECT_EQ(result.signal, 0);
    EXPECT_TRUE(pathExists(tmp.path() + "/updater-finished")) << "the updater was cut short";
    EXPECT_EQ(readFile(tmp.path() + "/browser-status"), "137\n") << "the sweep did not run";
  }
};

TEST_F(HostileStartTest, LogOnAPipeWhoseReaderLeaves) {
  REQUIRE_PID_NAMESPACE();
  writeRuntime(std::string(kBusyUpdater) + "exit 4\n");
  RunOptions options;
  options.before = std::string(kStartBrowser) +
                   "mkdir -p \"$HOME/Library/Logs/Mivo\"\n"
                   "mkfifo \"$HOME/Library/Logs/Mivo/launcher.log\"\n"
                   "head -c 300 \"$HOME/Library/Logs/Mivo/launcher.log\" >\"$TMPDIR/collected\" &";
  options.after = kReapBrowser;
  expectRunCompleted(run(options), 4);
  EXPECT_EQ(readFile(tmp.path() + "/collected").size(), 300u);
}

TEST_F(HostileStartTest, StandardErrorOnAPipeWhoseReaderLeft) {
  REQUIRE_PID_NAMESPACE();
  // Without HOME the fallback notice is the launcher's first write, and it
  // goes to the broken pipe.
  writeRuntime(std::string(kBusyUpdater) + "exit 0\n");
  RunOptions options;
  options.environment["HOME"] = std::nullopt;
  options.environment["EXEC_WITH"] = execWith();
  options.before = kStartBrowser;
  options.command = "\"$EXEC_WITH\" --broken-pipe=2 --broken-pipe=1 -- \"$0\"";
  options.after = kReapBrowser;
  expectRunCompleted(run(options), 0);
  const std::string fallback = normalizeLog(readFile(macos + "/logs/launcher.log"));
  EXPECT_EQ(recordsOf(fallback, "STDOUT").size(), 200u);
  EXPECT_NE(fallback.find("[LAUNCHER] TS: 启动器运行完成\n"), std::string::npos);
}

TEST_F(HostileStartTest, FileSizeLimitReachedMidRun) {
  REQUIRE_PID_NAMESPACE();
  writeRuntime(std::string(kBusyUpdater) + "exit 0\n");
  RunOptions options;
  options.before = std::string(kStartBrowser) + "ulimit -f 8 || exit 99"; // blocks of 512 bytes
  options.after = kReapBrowser;
  const ProcessResult result = run(options);
  expectRunCompleted(result, 0);
  const std::string text = readFile(logPath());
  EXPECT_EQ(text.size(), 8u * 512) << "the log stops at the limit";
  EXPECT_EQ(text.find("=== 会话结束 ==="), std::string::npos) << "the limit was not reached";
}

#if defined(LAUNCHER_SANITIZED)
#define SKIP_UNDER_SANITIZERS()                                                                    \
  GTEST_SKIP() << "the sanitizers' runtime reserves terabytes of address space and runs deep "     \
                  "stacks: it cannot start under these limits"
#else
#define SKIP_UNDER_SANITIZERS()
#endif

// Address-space limits from roomy down to too small for the launcher to start.
// Each run either goes to its normal end with every line relayed (the relay
// threads start, nothing they do allocates), or, where even the relays'
// buffers cannot be had, stops before the child starts with a fatal stop; or
// the process never reaches the launcher's code. Never a crash or an abort
// once the log is open.
TEST_F(HostileStartTest, AddressSpaceLimits) {
  REQUIRE_PID_NAMESPACE();
  SKIP_UNDER_SANITIZERS();
  writeRuntime("i=0; while [ $i -lt 2000 ]; do echo \"out $i\"; echo \"err $i\" >&2; "
               "i=$((i+1)); done\n"
               "exit 4\n");
  std::vector<long> limits = {32L << 20, 24L << 20, 20L << 20, 18L << 20,
                              16L << 20, 12L << 20, 8L << 20,  4L << 20};
  for (long limit = 3L << 20; limit >= 1L << 20; limit -= 64L << 10)
    limits.push_back(limit);
  bool completed = false;
  bool stopped = false;
  for (const long limit : limits) {
    std::filesystem::remove(logPath());
    const ProcessResult result = run("prlimit --as=" + std::to_string(limit) + " \"$0\"");
    if (!pathExists(logPath()))
      continue; // the C library's start-up failed before the launcher's code ran
    const std::string text = log();
    if (result.status == 1 && text.find("--- 进程输出开始 ---") == std::string::npos) {
      EXPECT_NE(text.find("[LAUNCHER] TS: 无法分配输出缓冲区: "), std::string::npos) << text;
      EXPECT_TRUE(text.ends_with("DIAG 无法分配输出缓冲区: cannot allocate the line buffer\n") ||
                  text.ends_with("DIAG 无法分配输出缓冲区: cannot allocate the pipe buffer\n") ||
                  text.ends_with("DIAG 无法分配输出缓冲区: cannot allocate the record buffer\n"))
          << text;
      stopped = true;
      continue;
    }
    if (result.status == 1 && text.find("启动进程失败: ") != std::string::npos)
      continue; // the child could not be made
    // Under the smaller limits the updater's shell cannot load (127) or dies
    // of a signal (-1, the launcher's 255): still the updater's end.
    const std::string code = result.status == 255 ? "-1" : std::to_string(result.status);
    EXPECT_NE(text.find("退出状态码: " + code + "\n=== 会话结束 ===\n"), std::string::npos)
        << limit << ": " << result.status;
    // Two relay stacks of their own size fit where two of the process
    // default (8 MiB) would not.
    if (limit >= 4L << 20) {
      EXPECT_EQ(text.find("cannot start relay thread"), std::string::npos) << limit;
    }
    if (result.status == 4) {
      EXPECT_EQ(recordsOf(text, "STDOUT").size(), 2000u) << limit;
      EXPECT_EQ(recordsOf(text, "STDERR").size(), 2000u) << limit;
      completed = true;
    }
  }
  EXPECT_TRUE(completed) << "no limit let the run go to its end";
  EXPECT_TRUE(stopped) << "no limit reached the relays' buffers";
}

// Relay threads do not take their stack size from the stack limit, and put
// no large buffer on it: a small limit and an over-long line, whose rest the
// relay reads and drops, end normally.
TEST_F(HostileStartTest, SmallStackLimitAndAnOverLongLine) {
  REQUIRE_PID_NAMESPACE();
  SKIP_UNDER_SANITIZERS();
  writeFile(tmp.path() + "/long", std::string(70000, 'x') + "\nafter\n");
  writeRuntime("cat \"$TMPDIR/long\" \"$TMPDIR/long\"; echo err >&2\nexit 2\n");
  const ProcessResult result = run("prlimit --stack=20480 \"$0\"");
  EXPECT_EQ(result.status, 2) << result.err;
  const std::string text = log();
  EXPECT_NE(text.find("[STDOUT ERROR] TS: line too long"), std::string::npos);
  EXPECT_EQ(recordsOf(text, "STDERR"), std::vector<std::string>{"err"});
  EXPECT_NE(text.find("退出状态码: 2\n=== 会话结束 ===\n"), std::string::npos);
  EXPECT_NE(text.find("[LAUNCHER] TS: 启动器运行完成\n"), std::string::npos);
}

// The main thread keeps no large buffer on its stack either. The kernel
// starts the stack up to 8 KiB below its top at random, which makes a small
// limit a lottery; with the stack at a fixed place (setarch -R), 8 KiB runs
// the launcher to its end, the sweep included, with about 2 KiB to spare.
// Reading /proc through a 4 KiB buffer and snprintf on the stack does not fit.
TEST_F(HostileStartTest, EightKibStackWithTheStackAtAFixedPlace) {
  REQUIRE_PID_NAMESPACE();
  SKIP_UNDER_SANITIZERS();
  if (runProcess({"setarch", "-R", "true"}, {"PATH=/usr/bin:/bin"}).status != 0)
    GTEST_SKIP() << "setarch -R cannot fix the address-space layout here";
  writeRuntime(std::string(kBusyUpdater) + "exit 4\n");
  RunOptions options;
  options.before = kStartBrowser;
  options.command = "setarch -R prlimit --stack=8192 \"$0\"";
  options.after = kReapBrowser;
  expectRunCompleted(run(options), 4);
  const std::string text = log();
  EXPECT_EQ(recordsOf(text, "STDOUT").size(), 200u);
  EXPECT_NE(text.find("[LAUNCHER] TS: 启动器运行完成\n进程 Mivo 已结束"), std::string::npos)
      << text;
}

TEST_F(HostileStartTest, ChildStatusKeptWithSigchldIgnoredAtStart) {
  REQUIRE_PID_NAMESPACE();
  writeRuntime(std::string(kBusyUpdater) + "exit 3\n");
  RunOptions options;
  options.environment["EXEC_WITH"] = execWith();
  options.before = kStartBrowser;
  options.command = "\"$EXEC_WITH\" --ignore=CHLD -- \"$0\"";
  options.after = kReapBrowser;
  expectRunCompleted(run(options), 3);
  const std::string text = log();
  EXPECT_EQ(text.find("进程等待失败"), std::string::npos);
  EXPECT_NE(text.find("退出状态码: 3\n"), std::string::npos);
}

// The signal masks of /proc/<pid>/status, in hexadecimal, for the signals
// that matter here (the C library's own 32 and 33 left out).
struct SignalSettingsCase {
  const char* name;
  const char* startOptions;
  unsigned long long ignored;
  unsigned long long blocked;
};

constexpr unsigned long long bit(int signal) {
  return 1ULL << (signal - 1);
}

TEST_F(HostileStartTest, ChildStartsWithTheLaunchersStartSignalSettings) {
  const SignalSettingsCase cases[] = {
      // The launcher's own SIGPIPE and SIGXFSZ settings stay its own.
      {"PlainStart", "", 0, 0},
      {"IgnoredAndBlocked", "--ignore=HUP,USR1 --block=USR2,WINCH", bit(SIGHUP) | bit(SIGUSR1),
       bit(SIGUSR2) | bit(SIGWINCH)},
      {"PipeAndFileSizeIgnoredByTheParent", "--ignore=PIPE,XFSZ", bit(SIGPIPE) | bit(SIGXFSZ), 0},
      // The one exception: the child's end must be seen by the launcher, and
      // a child gets SIGCHLD at its default too.
      {"SigchldIgnoredByTheParent", "--ignore=CHLD,TERM --block=CHLD", bit(SIGTERM), bit(SIGCHLD)},
  };
  writeRuntime("exec grep -E '^Sig(Ign|Blk):' /proc/self/status\n");
  for (const SignalSettingsCase& c : cases) {
    std::filesystem::remove(logPath());
    RunOptions options;
    options.environment["EXEC_WITH"] = execWith();
    options.command = std::string("\"$EXEC_WITH\" ") + c.startOptions + " -- \"$0\"";
    ASSERT_EQ(run(options).status, 0) << c.name;
    // "SigBlk:\t<hex>" comes before "SigIgn:\t<hex>".
    const std::vector<std::string> records = recordsOf(log(), "STDOUT");
    ASSERT_EQ(records.size(), 2u) << c.name;
    ASSERT_TRUE(records[0].starts_with("SigBlk:") && records[1].starts_with("SigIgn:"));
    const unsigned long long ours = ~(bit(32) | bit(33));
    EXPECT_EQ(std::stoull(records[0].substr(8), nullptr, 16) & ours, c.blocked)
        << c.name << ": " << records[0];
    EXPECT_EQ(std::stoull(records[1].substr(8), nullptr, 16) & ours, c.ignored)
        << c.name << ": " << records[1];
  }
}

TEST_F(HostileStartTest, ChildReadsNothingOfTheLaunchersStandardInput) {
  writeFile(tmp.path() + "/input", "not for the updater\n");
  writeRuntime("cat >\"$TMPDIR/child-read\"\n"
               "readlink /proc/$$/fd/0 >\"$TMPDIR/child-stdin\"\n");
  ASSERT_EQ(run("\"$0\" <\"$TMPDIR/input\"").status, 0);
  EXPECT_EQ(readFile(tmp.path() + "/child-read"), "");
  EXPECT_EQ(readFile(tmp.path() + "/child-stdin"), "/dev/null\n");
}

TEST_F(HostileStartTest, LauncherIsNotTheNamespacesFirstProcess) {
  // Process 1 of a PID namespace gets no signal whose action is the default,
  // which would hide every fault that such a signal causes.
  writeRuntime("echo \"launcher $PPID\"\n");
  ASSERT_EQ(run().status, 0);
  const std::vector<std::string> records = recordsOf(log(), "STDOUT");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0], "launcher 1");
}

TEST_F(HostileStartTest, RecordCutByAFullFileSystemLeavesTheNextWhole) {
  REQUIRE_PID_NAMESPACE();
  // A 1 MiB tmpfs under the log, filled by the updater once a padding record
  // has left 2,048 bytes free in the log's last page; its next 3,000-byte
  // line is then cut there. Once that is in the log the space is given back.
  writeRuntime(R"sh(log="$HOME/Library/Logs/Mivo/launcher.log"
size() { stat -c %s "$log"; }
echo first
until grep -q first "$log"; do sleep 0.01; done
# The padding record: a 36-byte head, the body, a line feed.
pad=$(( (2048 - ($(size) + 37) % 4096 + 4096 + 4000) % 4096 + 4 ))
echo "pad $(head -c $pad /dev/zero | tr '\0' p)"
until grep -q '^\[STDOUT\] .*: pad' "$log"; do sleep 0.01; done
dd if=/dev/zero of="$HOME/Library/Logs/Mivo/fill" bs=4k 2>/dev/null
echo "cut $(head -c 3000 /dev/zero | tr '\0' x)"
until [ $(( $(size) % 4096 )) -eq 0 ]; do sleep 0.01; done
rm "$HOME/Library/Logs/Mivo/fill"
echo after out
echo after err >&2
)sh");
  const ProcessResult result = runWithLogOnTmpfs("1m");
  if (result.status == kNoTmpfs)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << result.err;
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = normalizeLog(readFile(tmp.path() + "/copy.log"));
  const size_t cut = text.find("[STDOUT] TS: cut x");
  ASSERT_NE(cut, std::string::npos);
  const size_t cutEnd = text.find('\n', cut);
  ASSERT_NE(cutEnd, std::string::npos);
  EXPECT_LT(cutEnd - cut, 3004u) << "the cut record went out whole";
  EXPECT_EQ(text.substr(cut + 13, cutEnd - cut - 13).find_first_not_of('x', 4), std::string::npos);
  // Every later line is whole.
  const std::string after = text.substr(cutEnd + 1);
  EXPECT_EQ(recordsOf(after, "STDOUT"), std::vector<std::string>{"after out"});
  EXPECT_EQ(recordsOf(after, "STDERR"), std::vector<std::string>{"after err"});
  EXPECT_NE(after.find("\n=== 会话结束 ===\n\n[LAUNCHER] TS: Node.js进程已结束，退出状态码: 0\n"),
            std::string::npos);
  for (size_t at = 0; at < after.size();) {
    const size_t end = after.find('\n', at);
    const std::string line = after.substr(at, end - at);
    EXPECT_TRUE(line.empty() || line.starts_with("[") || line.starts_with("---") ||
                line.starts_with("===") || line.starts_with("结束时间") ||
                line.starts_with("退出状态码"))
        << line.substr(0, 80);
    at = end + 1;
  }
}

#if defined(HAVE_LAUNCHER_DYNAMIC)
// Far more than a pipe holds on each stream: a stream nobody reads would
// block the updater, a closed one would end it.
constexpr const char* kBothStreamsTogether =
    "i=0; while [ $i -lt 20000 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); done\n";
// One stream ends while the other has barely begun: whoever serves both must
// go on with the second after the first has ended.
constexpr const char* kStdoutEndsFirst =
    "i=0; while [ $i -lt 20000 ]; do echo \"out $i\"; i=$((i+1)); done\n"
    "exec 1>&-\n"
    "i=0; while [ $i -lt 20000 ]; do echo \"err $i\" >&2; i=$((i+1)); done\n";
constexpr const char* kStderrEndsFirst =
    "i=0; while [ $i -lt 20000 ]; do echo \"err $i\" >&2; i=$((i+1)); done\n"
    "exec 2>&-\n"
    "i=0; while [ $i -lt 20000 ]; do echo \"out $i\"; i=$((i+1)); done\n";

struct ThreadFailureCase {
  const char* name;
  const char* failing; // FAIL_THREAD_START
  std::vector<std::string> failedTags;
  const char* output; // what the updater prints
};

class ThreadStartFailureTest : public HostileStartTest,
                               public ::testing::WithParamInterface<ThreadFailureCase> {};

TEST_P(ThreadStartFailureTest, EveryLineIsRelayedAndTheUpdaterRunsToItsEnd) {
  const ThreadFailureCase& c = GetParam();
  std::filesystem::copy_file(launcherDynamic(), launcherPath,
                             std::filesystem::copy_options::overwrite_existing);
  writeRuntime(std::string(c.output) + "touch \"$TMPDIR/updater-finished\"\nexit 6\n");
  RunOptions options;
  options.environment["FAIL_THREAD_START"] = c.failing;
  options.environment["LD_PRELOAD"] = failThreadStart();
  const ProcessResult result = run(options);
  EXPECT_EQ(result.status, 6) << result.err;
  EXPECT_TRUE(pathExists(tmp.path() + "/updater-finished"));
  const std::string text = log();
  for (const std::string& tag : c.failedTags) {
    EXPECT_NE(text.find("[" + tag + " ERROR] TS: cannot start relay thread: "), std::string::npos)
        << tag;
    EXPECT_NE(text.find("[LAUNCHER] TS: " + tag + "扫描错误: cannot start relay thread: "),
              std::string::npos)
        << tag;
  }
  for (const char* tag : {"STDOUT", "STDERR"}) {
    const std::vector<std::string> records = recordsOf(text, tag);
    const std::string word = tag == std::string("STDOUT") ? "out " : "err ";
    ASSERT_EQ(records.size(), 20000u) << tag;
    for (size_t i = 0; i < records.size(); ++i)
      ASSERT_EQ(records[i], word + std::to_string(i)) << tag;
  }
  EXPECT_NE(text.find("退出状态码: 6\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    HostileStart, ThreadStartFailureTest,
    ::testing::Values(
        ThreadFailureCase{"StdoutRelayThread", "1", {"STDOUT"}, kBothStreamsTogether},
        ThreadFailureCase{"StderrRelayThread", "2", {"STDERR"}, kBothStreamsTogether},
        ThreadFailureCase{"BothRelayThreads", "all", {"STDOUT", "STDERR"}, kBothStreamsTogether},
        ThreadFailureCase{
            "BothRelayThreadsStdoutEndsFirst", "all", {"STDOUT", "STDERR"}, kStdoutEndsFirst},
        ThreadFailureCase{
            "BothRelayThreadsStderrEndsFirst", "all", {"STDOUT", "STDERR"}, kStderrEndsFirst}),
    [](const ::testing::TestParamInfo<ThreadFailureCase>& info) { return info.param.name; });

void PrintTo(const ThreadFailureCase& c, std::ostream* out) {
  *out << c.name;
}
#endif

} // namespace FILE_LOCAL
} // namespace launcher::testing
