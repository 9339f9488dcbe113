// The launcher's entry: one run from finding its own directory to exiting
// with the updater's status.
#include "browser_sweep.h"
#include "bundle_layout.h"
#include "descriptors.h"
#include "diagnostics.h"
#include "log_file.h"
#include "path.h"
#include "platform.h"
#include "session_log.h"
#include "signals.h"
#include "text_format.h"
#include "timestamp.h"
#include "updater_process.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

using namespace launcher;

int main() {
  const StartSignals startSignals = takeOverSignals();
  ensureStandardDescriptors();
  ::tzset();

  Result<std::string> exePath = executablePath();
  if (!exePath)
    fatalStopf("无法获取可执行文件路径: %v", exePath.error());
  const std::string workDir = directoryOf(*exePath);

  std::unique_ptr<SessionLog> log = openSessionLog(workDir);
  log->writeLine(formatText("\n=== 启动时间: %s ===\n", formatTimestamp(currentSecond())));
  log->logWithTimestamp("启动器开始运行");

  const BundleLayout layout = resolveBundleLayout(workDir);
  checkBundlePresence(layout, *log);

  const int exitCode = runUpdater(layout, workDir, *log, startSignals);

  log->logWithTimestamp("日志已保存到: %s", log->path());
  log->logWithTimestamp("启动器运行完成");

  SystemProcessTable processTable;
  sweepBrowserProcesses(*log, processTable, ::getpid(), STDOUT_FILENO);

  // The log is released by the exit; -1 leaves as 255.
  std::exit(exitCode);
}
