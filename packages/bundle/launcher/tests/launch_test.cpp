// The launch sequence, the session log and the bundle layout, seen from outside.
#include "launcher_fixture.h"

#include <filesystem>
#include <functional>
#include <unistd.h>

namespace launcher::testing {
namespace FILE_LOCAL {

// Lends every test below the record expected of an undisturbed run. The preparation steps of
// FatalCase are plain lambdas that reach the fixture through a LaunchTest&, so the path members
// they use have to stay public in the base.
class LaunchTest : public LauncherTest {
protected:
  // Built from the fixture's paths at the time of the call. Tests whose log lands elsewhere take
  // this value and replace only logFile.
  ExpectedSession normalSession() const {
    return {nodeExe(), updaterScript(), macos, logPath(), "", 0};
  }
};

TEST_F(LaunchTest, NormalSessionInOrder) {
  const ProcessResult result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  // The whole normalized log is compared, so an added, missing or reordered line fails here, not
  // just a wrong one.
  EXPECT_EQ(log(), quietSession(normalSession()));
}

TEST_F(LaunchTest, ArgumentsAreIgnored) {
  const ProcessResult result = run("\"$0\" --help -v /etc/passwd");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(log(), quietSession(normalSession()));
}

TEST_F(LaunchTest, UtcTimestampsEndInZ) {
  RunOptions options;
  options.environment["TZ"] = "UTC0";
  ASSERT_EQ(run(options).status, 0);
  // Read and normalized by hand because the zone suffix differs: with TZ=UTC0 the stamps end in
  // "Z" instead of the "+08:00" that stampedLines looks for.
  EXPECT_EQ(normalizeLog(readFile(logPath()), "Z"), quietSession(normalSession()));
}

// Each line's timestamp, in file order: the line with its timestamp cut out,
// and the timestamp ("" for a line without one). All of one zone, so that
// they order as text.
std::vector<std::pair<std::string, std::string>> stampedLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (size_t at = 0; at < text.size();) {
    // Without a final line feed `end` is npos: substr then takes the rest of the text, and `at`
    // jumps to the end to stop the loop.
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    // The search for "T" starts at the year's "20", because tags such as [STDOUT] hold a T of
    // their own. A line without "20" gives npos for both searches and counts as unstamped.
    const size_t stamp = line.find("T", line.find("20"));
    if (stamp == std::string::npos || line.find("+08:00") == std::string::npos) {
      lines.emplace_back(line, "");
      continue;
    }
    // The date before the "T" is 10 characters long. In "[STDOUT] 2030-05-06T07:08:09+08:00: x"
    // the T is at 19, so the stamp starts at 9; the zone is at 28, so its length is 28 + 6 - 9 =
    // 25.
    const size_t from = stamp - 10;
    const size_t length = line.find("+08:00") + 6 - from;
    lines.emplace_back(line.substr(0, from) + "TS" + line.substr(from + length),
                       line.substr(from, length));
  }
  return lines;
}

TEST_F(LaunchTest, TimestampsFollowTheClockThroughTheRun) {
  // The updater prints, waits until the launcher has logged that line (a
  // relay held up past the next second would read both lines at once and
  // rightly give them one stamp), then for the next second on the clock, and
  // prints again.
  writeRuntime("echo before\n"
               "until grep -qs ': before$' \"$HOME\"/Library/Logs/Mivo/*.log; do sleep 0.05; done\n"
               "second=$(date +%s); while [ \"$(date +%s)\" = \"$second\" ]; do sleep 0.05; done\n"
               "echo after\n");
  ASSERT_EQ(run().status, 0);
  std::string before, after, last;
  for (const auto& [line, stamp] : stampedLines(readFile(logPath()))) {
    if (stamp.empty())
      continue;
    if (line == "[STDOUT] TS: before")
      before = stamp;
    if (line == "[STDOUT] TS: after")
      after = stamp;
    // The main thread's record of the relays' start may stand among their
    // records with an earlier stamp; every other line is stamped in order.
    if (line == "[LAUNCHER] TS: 开始监控进程输出...")
      continue;
    // Equal stamps are fine, since many lines share a second. `last` starts empty and sorts before
    // any stamp. The line skipped above never reaches `last` either, so its earlier stamp cannot
    // loosen the check for the lines after it.
    EXPECT_LE(last, stamp) << line;
    last = stamp;
  }
  // An empty `before` would sort below any stamp and let the final comparison pass without proof.
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  EXPECT_LT(before, after) << "the second line was stamped with the first one's second";
}

// One way to make the launcher stop before the updater runs. Cases are built without a fixture at
// hand, hence the preparation as a function and the placeholders for paths. In each case the
// message is expected in one place: in the log if that could be opened, otherwise on standard
// error.
struct FatalCase {
  const char* name;
  std::function<void(LaunchTest&)> prepare;
  // Expected texts; "@RUNTIME@", "@SCRIPT@", "@HOME@" and "@LOG@" stand for the fixture's paths.
  std::string log; ///< the whole log file; empty: no log file at all
  std::string err;
};

// Replaces every occurrence of each placeholder. The search resumes at the start of the inserted
// text, so a path must not contain its own placeholder, or the loop would not end.
std::string fill(std::string text, const std::string& runtime, const std::string& script,
                 const std::string& home, const std::string& logFile) {
  for (const auto& [key, value] : std::initializer_list<std::pair<std::string, std::string>>{
           {"@RUNTIME@", runtime}, {"@SCRIPT@", script}, {"@HOME@", home}, {"@LOG@", logFile}}) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
      text.replace(at, key.size(), value);
  }
  return text;
}

// Printed by its name, not as the bytes of the struct.
void PrintTo(const FatalCase& c, std::ostream* out) {
  *out << c.name;
}

class FatalStopTest : public LaunchTest, public ::testing::WithParamInterface<FatalCase> {};

// What a session has logged before the file check; the cases that get as far as an open log start
// with it.
const std::string kLogHead = "\n=== 启动时间: TS ===\n"
                             "[LAUNCHER] TS: 启动器开始运行\n";

TEST_P(FatalStopTest, StopsWithExactMessageAndStatusOne) {
  const FatalCase& c = GetParam();
  c.prepare(*this);
  const ProcessResult result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(normalizeLog(result.err), fill(c.err, nodeExe(), updaterScript(), home, logPath()));
  if (c.log.empty()) {
    // One case puts a directory at the log's path, so only something other than a directory there
    // counts as a log file.
    EXPECT_FALSE(pathExists(logPath()) && !std::filesystem::is_directory(logPath()));
  } else {
    EXPECT_EQ(log(), fill(c.log, nodeExe(), updaterScript(), home, logPath()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    LaunchTest, FatalStopTest,
    ::testing::Values(
        FatalCase{"MissingRuntime", [](LaunchTest& t) { std::filesystem::remove(t.nodeExe()); },
                  kLogHead + "[LAUNCHER] TS: 错误: Node.js可执行文件不存在: @RUNTIME@\n"
                             "DIAG Node.js可执行文件不存在: @RUNTIME@\n",
                  ""},
        FatalCase{"MissingScript",
                  [](LaunchTest& t) { std::filesystem::remove(t.updaterScript()); },
                  kLogHead + "[LAUNCHER] TS: 错误: 更新器脚本不存在: @SCRIPT@\n"
                             "DIAG 更新器脚本不存在: @SCRIPT@\n",
                  ""},
        FatalCase{"BothMissingReportsOnlyTheRuntime",
                  [](LaunchTest& t) {
                    // With both files gone, the expected text names the runtime alone: it is
                    // checked first, and the first failure ends the run.
                    std::filesystem::remove(t.nodeExe());
                    std::filesystem::remove(t.updaterScript());
                  },
                  kLogHead + "[LAUNCHER] TS: 错误: Node.js可执行文件不存在: @RUNTIME@\n"
                             "DIAG Node.js可执行文件不存在: @RUNTIME@\n",
                  ""},
        FatalCase{"DanglingRuntimeLink",
                  [](LaunchTest& t) {
                    // The link itself exists but its target does not. The check has to follow
                    // links to report it as missing, under the link's own path.
                    std::filesystem::remove(t.nodeExe());
                    std::filesystem::create_symlink(t.resources + "/nodejs/gone", t.nodeExe());
                  },
                  kLogHead + "[LAUNCHER] TS: 错误: Node.js可执行文件不存在: @RUNTIME@\n"
                             "DIAG Node.js可执行文件不存在: @RUNTIME@\n",
                  ""},
        FatalCase{"LogDirectoryCannotBeMade",
                  [](LaunchTest& t) { writeFile(t.home + "/Library", "a file in the way\n"); }, "",
                  "DIAG 无法创建日志目录: mkdir @HOME@/Library: Not a directory\n"},
        FatalCase{"LogPathIsADirectory", [](LaunchTest& t) { makeDirectories(t.logPath()); }, "",
                  "DIAG 无法打开日志文件: open @LOG@: Is a directory\n"}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return info.param.name; });

TEST_F(LaunchTest, RuntimeThatIsPresentButUnreadableIsLeftToTheStart) {
  // A path element that is a file: not "does not exist", so the check passes.
  std::filesystem::remove_all(resources + "/nodejs");
  // Looking up nodejs/node now fails with ENOTDIR rather than ENOENT.
  writeFile(resources + "/nodejs", "not a directory\n");
  const ProcessResult result = run();
  EXPECT_EQ(result.status, 1);
  const std::string text = log();
  // Both texts are needed: the first shows that the check let the path through, the second that
  // the stop came from the attempt to start it.
  EXPECT_NE(text.find("文件检查完成，所有必需文件存在"), std::string::npos) << text;
  EXPECT_NE(text.find("[LAUNCHER] TS: 错误: 启动进程失败: "), std::string::npos) << text;
}

TEST_F(LaunchTest, WithoutHomeTheLogGoesBesideTheExecutable) {
  // HOME unset and HOME set but empty must behave alike.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    RunOptions options;
    options.environment["HOME"] = value;
    const ProcessResult result = run(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "无法解析日志路径，改用默认目录: 无法获取用户目录: $HOME is not defined\n");
    const std::string fallback = macos + "/logs/launcher.log";
    ExpectedSession session = normalSession();
    session.logFile = fallback;
    EXPECT_EQ(normalizeLog(readFile(fallback)), quietSession(session));
    // The log is appended to, so without this the second pass would find two sessions and fail the
    // comparison.
    std::filesystem::remove_all(macos + "/logs");
  }
  EXPECT_FALSE(pathExists(home + "/Library"));
}

TEST_F(LaunchTest, RelativeHomeIsTakenFromTheWorkingDirectory) {
  RunOptions options;
  options.environment["HOME"] = "relhome";
  options.directory = tmp.path();
  ASSERT_EQ(run(options).status, 0);
  ExpectedSession session = normalSession();
  // The session names the path as derived from HOME, still relative, while the file itself is
  // found under the run's working directory.
  session.logFile = "relhome/Library/Logs/Mivo/launcher.log";
  EXPECT_EQ(normalizeLog(readFile(tmp.path() + "/relhome/Library/Logs/Mivo/launcher.log")),
            quietSession(session));
}

TEST_F(LaunchTest, RelativeStartFromItsOwnDirectory) {
  RunOptions options;
  options.command = "./launcher";
  options.directory = macos;
  EXPECT_EQ(run(options).status, 0);
  // Same expected paths as for the normal start: "./launcher" must not show up in the session.
  EXPECT_EQ(log(), quietSession(normalSession()));
}

// Runtime and updater lie right beside the launcher here, with no separate resources directory.
// The log still goes under HOME.
TEST_F(LaunchTest, PlainDirectoryLayout) {
  const std::string plain = tmp.path() + "/macos";
  makeDirectories(plain + "/updater");
  installLauncher(plain + "/launcher");
  writeRuntime("exit 0\n", plain);
  writeFile(plain + "/updater/app.js", "// updater\n");
  EXPECT_EQ(run("\"$TMPDIR/macos/launcher\"").status, 0);
  EXPECT_EQ(log(), quietSession({plain + "/nodejs/node", plain + "/updater/app.js", plain,
                                 logPath(), "", 0}));
}

TEST_F(LaunchTest, SecondRunAppendsASession) {
  ASSERT_EQ(run().status, 0);
  ASSERT_EQ(run().status, 0);
  const std::string session = quietSession(normalSession());
  // The second header's leading line feed leaves one empty line between.
  EXPECT_EQ(log(), session + session);
  // Checks the seam between the sessions literally, without relying on quietSession for it.
  EXPECT_NE(log().find("启动器运行完成\n\n=== 启动时间: TS ===\n"), std::string::npos);
}

TEST_F(LaunchTest, CreatedFilesHaveTheirModesBeforeTheUmask) {
  RunOptions options;
  // A umask of 022 would hide a wrong request: 0777 would come out as 0755 and 0666 as 0644. With
  // 0 the modes asked for are the ones seen.
  options.before = "umask 0";
  ASSERT_EQ(run(options).status, 0);
  for (const char* dir : {"/Library", "/Library/Logs", "/Library/Logs/Mivo"})
    EXPECT_EQ(fileMode(home + dir), 0755u) << dir;
  EXPECT_EQ(fileMode(logPath()), 0644u);

  // An existing file keeps its mode and content.
  ::chmod(logPath().c_str(), 0600);
  const std::string first = log();
  ASSERT_EQ(run(options).status, 0);
  // 0600 differs from the 0644 of a new log, so a launcher that recreated the file or reset its
  // mode would be noticed.
  EXPECT_EQ(fileMode(logPath()), 0600u);
  // The first run's text must be an untouched prefix: the second run may only add after it.
  EXPECT_EQ(log().substr(0, first.size()), first);
}

TEST_F(LaunchTest, LogReachedThroughALinkIsWrittenAtTheTarget) {
  const std::string target = tmp.path() + "/real.log";
  writeFile(target, "earlier content\n");
  makeDirectories(home + "/Library/Logs/Mivo");
  std::filesystem::create_symlink(target, logPath());
  ASSERT_EQ(run().status, 0);
  // The earlier line survives at the target, so the log is opened through the link for appending,
  // neither truncated nor replaced.
  EXPECT_EQ(normalizeLog(readFile(target)), "earlier content\n" + quietSession(normalSession()));
}

} // namespace FILE_LOCAL
} // namespace launcher::testing
