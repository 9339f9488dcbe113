/*
 * Takes one list of processes, then names, filters and kills them one by one. The sweep reaches
 * the system only through the table it is given, and SystemProcessTable forwards those calls to
 * the launcher's free functions. A failed listing ends the sweep, while a failed name lookup or
 * kill affects just that process.
 */
#include "browser_sweep.h"

#include "descriptors.h"
#include "log_format.h"
#include "platform.h"
#include "session_log.h"
#include "signals.h"
#include "stack_trace.h"
#include "text_format.h"

#include <csignal>

namespace launcher {

Result<std::vector<pid_t>> SystemProcessTable::listProcesses() {
  return listProcessIds();
}

Result<std::string> SystemProcessTable::processName(pid_t pid) {
  // The qualifier is needed: a bare processName would find this method and call itself without
  // end.
  return launcher::processName(pid);
}

Status SystemProcessTable::sendSignal(pid_t pid, int signal) {
  return launcher::sendSignal(pid, signal);
}

void sweepBrowserProcesses(SessionLog& log, ProcessTable& table, pid_t ownPid, int consoleFd) {
  Result<std::vector<pid_t>> processes = table.listProcesses();
  if (!processes) {
    (void)writeAll(consoleFd, logformat::kProcessListFailed);
    return;
  }
  for (pid_t proc : *processes) {
    Result<std::string> name = table.processName(proc);
    if (!name) {
      (void)writeAll(consoleFd, logformat::kProcessNameFailed);
      continue;
    }
    // A launcher that is itself called "Mivo" must not end its own run.
    if (*name != browserProcessName || proc == ownPid)
      continue;
    if (Status killed = table.sendSignal(proc, SIGKILL); killed) {
      log.writeLine(formatText(logformat::kKillNotice, escaped(*name)));
    } else {
      log.writeLine(formatText(logformat::kKillFailureNotice, escaped(killed.error())));
      log.writeLine(formatText(logformat::kStackNotice, currentStackTrace()));
    }
  }
}

} // namespace launcher
