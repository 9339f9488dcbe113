// A temporary application bundle holding a copy of the built launcher, and a
// way to run it as a whole process in a PID namespace of its own.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace launcher::testing {

/// Skips the current test when the launcher's sweep could reach processes
/// outside the test, because no PID namespace can be made here.
#define REQUIRE_PID_NAMESPACE()                                                                    \
  if (!::launcher::testing::pidNamespacesAvailable())                                              \
  GTEST_SKIP() << "needs 'unshare -p -f --mount-proc' (root and util-linux) to keep the browser "  \
                  "sweep inside the test"

/// The official node of `major` (22 or 24) that tests run the updater with:
/// the path in MIVO_TEST_NODE_<major> (tools/test.sh sets it from
/// tools/node-runtimes.sh), or empty when that is unset or not executable.
std::string testNode(int major);

/// Skips the current test when testNode(major) has no node.
#define REQUIRE_TEST_NODE(major)                                                                   \
  if (::launcher::testing::testNode(major).empty())                                                \
  GTEST_SKIP() << "no node " << (major) << ": set MIVO_TEST_NODE_" << (major)                      \
               << " to the bin/node that tools/node-runtimes.sh prints (tools/test.sh does)"

class LauncherTest : public ::testing::Test {
public:
  void SetUp() override;

  /// Puts a launcher copy at `path` (mode 0755).
  static void installLauncher(const std::string& path);

  /// Makes the runtime a shell script with `body`; $0 is the runtime, $1 the script.
  void writeRuntime(const std::string& body, const std::string& resourcesDir = "");
  /// Makes the runtime a link to `node` and the updater `js`, with the
  /// package.json a bundle has beside it (so node looks for none further up).
  void useRealNode(const std::string& js, const std::string& node);

  struct RunOptions {
    std::string before;             ///< shell run in the namespace before the launcher
    std::string command = "\"$0\""; ///< how the launcher is started; $0 is its path
    std::string after;              ///< shell run after the launcher; $status is its status
    std::map<std::string, std::optional<std::string>> environment; ///< changes; nullopt unsets
    std::string directory;                                         ///< working directory of the run
  };
  /// Runs the launcher; `status` is its exit status, 128+n when signal n ended it.
  ProcessResult run(const RunOptions& options);
  ProcessResult run() { return run(RunOptions()); }
  ProcessResult run(const std::string& command) {
    RunOptions options;
    options.command = command;
    return run(options);
  }

  /// Runs the launcher with its log folder on a tmpfs of `size` ("64k"),
  /// mounted in the run's own mount namespace; the log is copied to
  /// <tmp>/copy.log before that goes. kNoTmpfs: none could be made.
  ProcessResult runWithLogOnTmpfs(const std::string& size);
  static constexpr int kNoTmpfs = 99;

  /// The session log under HOME, normalised (see normalizeLog).
  std::string log() const { return normalizeLog(readFile(logPath())); }
  std::string logPath() const { return home + "/Library/Logs/Mivo/launcher.log"; }
  std::string nodeExe() const { return resources + "/nodejs/node"; }
  std::string updaterScript() const { return resources + "/updater/app.js"; }

  TempDir tmp;
  std::string contents;  // <tmp>/Mivo.app/Contents
  std::string macos;     // <contents>/MacOS
  std::string resources; // <contents>/Resources
  std::string launcherPath;
  std::string home;
};

/// What a successful session writes, with the timestamps, the diagnostic
/// prefixes and the child's pid normalised, and "开始监控进程输出..." left out
/// (it may stand anywhere among the output records; see withoutMonitorStart).
struct ExpectedSession {
  std::string nodeExe;
  std::string updaterScript;
  std::string workDir;
  std::string logFile;
  std::string output; ///< the records between the PID record and the end of monitoring
  int exitCode = 0;
};
std::string expectedSession(const ExpectedSession& session);
/// The session of a run whose updater writes nothing, as written.
std::string quietSession(const ExpectedSession& session);

/// `log` without its "开始监控进程输出..." records, after checking that each
/// session has exactly one, after its PID record and before the end of monitoring.
std::string withoutMonitorStart(const std::string& log);

/// The bodies of the records of `tag` ("STDOUT", "STDERR"), in log order.
std::vector<std::string> recordsOf(const std::string& log, const std::string& tag);

} // namespace launcher::testing
