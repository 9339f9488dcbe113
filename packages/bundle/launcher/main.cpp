// The launcher's entry: one run from finding its own directory to exiting
// with the updater's status.
#include "browser_sweep.h"
#include "bundle_layout.h"
#include "descriptors.h"
#include "diagnostics.h"
#include "log_file.h"
#include "log_format.h"
#include "path.h"
#include "platform.h"
#include "seal_slot.h"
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
    fatalStopf(logformat::kExecutablePathFailed, escaped(exePath.error()));
  const std::string workDir = directoryOf(*exePath);

  std::unique_ptr<SessionLog> log = openSessionLog(workDir);
  log->writeLine(formatText(logformat::kSessionHeader, formatTimestamp(currentSecond())));
  log->logWithTimestamp(logformat::kLauncherStarted);

  const BundleLayout layout = resolveBundleLayout(workDir);
  checkBundlePresence(layout, *log);
  const std::vector<SealedSlice> sealedImage = enforceOwnSeal(layout, *log);

  const int exitCode = runUpdater(layout, workDir, *log, startSignals, sealedImage);

  log->logWithTimestamp(logformat::kLogSaved, escaped(log->path()));
  log->logWithTimestamp(logformat::kLauncherDone);

  SystemProcessTable processTable;
  sweepBrowserProcesses(*log, processTable, ::getpid(), STDOUT_FILENO);

  // The log is released by the exit; -1 leaves as 255.
  std::exit(exitCode);
}
