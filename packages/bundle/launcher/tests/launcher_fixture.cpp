#include "launcher_fixture.h"
#include "built_programs.h"

#include "browser_sweep.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher::testing {

namespace {

// Whether a process with the browser's name runs on this machine.
bool browserRunning() {
  SystemProcessTable table;
  Result<std::vector<pid_t>> pids = table.listProcesses();
  if (!pids)
    return true; // cannot tell: assume the worst
  for (pid_t pid : *pids) {
    Result<std::string> name = table.processName(pid);
    if (name && *name == browserProcessName)
      return true;
  }
  return false;
}

} // namespace

void LauncherTest::SetUp() {
  // Every run ends with the browser sweep. Without a PID namespace of its own
  // it would reach a real browser on this machine.
  if (!pidNamespacesAvailable() && browserRunning())
    GTEST_SKIP() << "no PID namespace here and a process named Mivo is running: the "
                    "launcher's sweep would kill it";
  contents = tmp.path() + "/Mivo.app/Contents";
  macos = contents + "/MacOS";
  resources = contents + "/Resources";
  launcherPath = macos + "/launcher";
  home = tmp.path() + "/home";
  makeDirectories(macos);
  makeDirectories(resources + "/nodejs");
  makeDirectories(resources + "/updater");
  makeDirectories(home);
  installLauncher(launcherPath);
  // This default runtime exits at once with 0 and writes nothing, so a test that needs no
  // particular updater can call run straight away.
  writeRuntime("exit 0\n");
  writeFile(updaterScript(), "// updater\n");
}

void LauncherTest::installLauncher(const std::string& path) {
  std::filesystem::copy_file(launcherBinary(), path,
                             std::filesystem::copy_options::overwrite_existing);
  ::chmod(path.c_str(), 0755);
}

void LauncherTest::writeRuntime(const std::string& body, const std::string& resourcesDir) {
  const std::string dir = resourcesDir.empty() ? resources : resourcesDir;
  makeDirectories(dir + "/nodejs");
  writeFile(dir + "/nodejs/node", "#!/bin/sh\n" + body, 0755);
}

void LauncherTest::useRealNode(const std::string& js, const std::string& node) {
  // create_symlink fails when the name exists, and SetUp has already put a shell script here.
  std::filesystem::remove(nodeExe());
  std::filesystem::create_symlink(node, nodeExe());
  writeFile(updaterScript(), js);
  writeFile(resources + "/updater/package.json", "{\"private\": true, \"type\": \"commonjs\"}\n");
}

std::string testNode(int major) {
  const char* path = std::getenv(("MIVO_TEST_NODE_" + std::to_string(major)).c_str());
  // A relative path is refused as well: as a link target it would be resolved from the link's own
  // folder, not from the working directory of the tests.
  if (path == nullptr || *path != '/' || ::access(path, X_OK) != 0)
    return "";
  return path;
}

ProcessResult LauncherTest::run(const RunOptions& options) {
  std::map<std::string, std::string> environment = {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                                    {"HOME", home},
                                                    {"TZ", "CST-8"},
                                                    {"TMP", tmp.path()},
                                                    {"TMPDIR", tmp.path()}};
  // An empty value and nullopt differ: {"HOME", ""} passes "HOME=", while {"HOME", nullopt} leaves
  // HOME out altogether.
  for (const auto& [name, value] : options.environment) {
    if (value)
      environment[name] = *value;
    else
      environment.erase(name);
  }
  std::vector<std::string> envp;
  for (const auto& [name, value] : environment)
    envp.push_back(name + "=" + value);

  // The status is saved right after the command, because anything in `after` overwrites $?. A
  // launcher that exits with 2 still gives 2 when a later cp succeeds. An exit inside `before`
  // ends the script before the launcher starts.
  const std::string script = options.before + "\n" + options.command + "\nstatus=$?\n" +
                             options.after + "\nexit $status\n";
  std::vector<std::string> argv;
  // The -f makes unshare fork, so that the shell is the first process of the new namespace, and
  // --mount-proc gives it a /proc that lists only that namespace.
  if (pidNamespacesAvailable())
    argv = {"unshare", "-p", "-f", "--mount-proc"};
  // The argument after the script becomes $0 in the shell, so the path needs no quoting inside the
  // script text.
  argv.insert(argv.end(), {"/bin/sh", "-c", script, launcherPath});
  return runProcess(argv, envp, options.directory);
}

ProcessResult LauncherTest::runWithLogOnTmpfs(const std::string& size) {
  RunOptions options;
  // The mount point has to exist before mount runs. A failed mount exits with kNoTmpfs, which lets
  // a caller tell it from the launcher's own status.
  options.before = "mkdir -p \"$HOME/Library/Logs/Mivo\"\n"
                   "mount -t tmpfs -o size=" +
                   size + " tmpfs \"$HOME/Library/Logs/Mivo\" || exit " + std::to_string(kNoTmpfs);
  options.after = "cp \"$HOME/Library/Logs/Mivo/launcher.log\" \"$TMPDIR/copy.log\"";
  return run(options);
}

std::string expectedSession(const ExpectedSession& s) {
  const std::string code = std::to_string(s.exitCode);
  // `output` goes in verbatim between two records, so it must be empty or end with a newline.
  return "\n=== 启动时间: TS ===\n"
         "[LAUNCHER] TS: 启动器开始运行\n"
         "[LAUNCHER] TS: 文件检查完成，所有必需文件存在\n"
         "[LAUNCHER] TS: 启动命令: " +
         s.nodeExe + " " + s.updaterScript +
         "\n"
         "[LAUNCHER] TS: 二进制文件目录: " +
         s.workDir +
         "\n"
         "--- 进程输出开始 ---\n"
         "[LAUNCHER] TS: Node.js进程已启动，PID: N (隐藏控制台窗口)\n" +
         s.output +
         "[LAUNCHER] TS: 进程输出监控完成，等待进程结束...\n"
         "--- 进程输出结束 ---\n"
         "结束时间: TS\n"
         "退出状态码: " +
         code +
         "\n"
         "=== 会话结束 ===\n\n"
         "[LAUNCHER] TS: Node.js进程已结束，退出状态码: " +
         code +
         "\n"
         "[LAUNCHER] TS: 日志已保存到: " +
         s.logFile +
         "\n"
         "[LAUNCHER] TS: 启动器运行完成\n";
}

std::string quietSession(const ExpectedSession& session) {
  std::string text = expectedSession(session);
  const std::string pidRecord = "PID: N (隐藏控制台窗口)\n";
  return text.insert(text.find(pidRecord) + pidRecord.size(),
                     "[LAUNCHER] TS: 开始监控进程输出...\n");
}

std::string withoutMonitorStart(const std::string& log) {
  const std::string marker = "[LAUNCHER] TS: 开始监控进程输出...\n";
  const std::string started = "PID: N (隐藏控制台窗口)\n";
  const std::string finished = "[LAUNCHER] TS: 进程输出监控完成，等待进程结束...\n";
  std::string out;
  size_t at = 0;
  for (;;) {
    const size_t pid = log.find(started, at);
    if (pid == std::string::npos)
      break;
    const size_t end = log.find(finished, pid);
    EXPECT_NE(end, std::string::npos) << "a session without the end of monitoring";
    // The failed expectation does not leave the function, so the loop stops here and the
    // unfinished session is returned uncut.
    if (end == std::string::npos)
      break;
    const std::string between = log.substr(pid, end - pid);
    EXPECT_EQ(countOf(between, marker), 1u) << between;
    const size_t mark = log.find(marker, pid);
    out += log.substr(at, mark - at);
    at = mark + marker.size();
  }
  return out + log.substr(at);
}

std::vector<std::string> recordsOf(const std::string& log, const std::string& tag) {
  const std::string prefix = "[" + tag + "] TS: ";
  std::vector<std::string> bodies;
  for (const std::string& line : linesOf(log)) {
    // The closing bracket is part of the prefix, so the tag STDOUT does not pick up "[STDOUT
    // ERROR] TS: " records.
    if (line.starts_with(prefix))
      bodies.push_back(line.substr(prefix.size()));
  }
  return bodies;
}

} // namespace launcher::testing
