#include "browser_sweep.h"

#include "descriptors.h"
#include "log_format.h"
#include "platform.h"
#include "session_log.h"
#include "signals.h"
#include "stack_trace.h"
#include "text_format.h"

#include <csignal>
#include <optional>

namespace launcher {

Result<std::vector<pid_t>> SystemProcessTable::listProcesses() {
  return listProcessIds();
}

Result<std::string> SystemProcessTable::processName(pid_t pid) {
  return launcher::processName(pid, argumentArea_);
}

bool SystemProcessTable::isZombie(pid_t pid) {
  return launcher::isZombie(pid);
}

Result<FileIdentity> SystemProcessTable::executableIdentity(pid_t pid) {
  return launcher::executableIdentity(pid);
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
  // The launcher is called "Mivo" too, and must end neither its own run nor
  // another run of itself: a second start of the app, or a launcher its
  // updater started, would lose its session's end and its status. A copy of
  // the launcher elsewhere is another file, and ended.
  std::optional<Result<FileIdentity>> ownFile;
  const auto runsOwnFile = [&](pid_t proc) {
    if (!ownFile)
      ownFile = table.executableIdentity(ownPid);
    if (!*ownFile)
      return false;
    Result<FileIdentity> file = table.executableIdentity(proc);
    return file && *file == **ownFile;
  };
  for (pid_t proc : *processes) {
    Result<std::string> name = table.processName(proc);
    if (!name) {
      (void)writeAll(consoleFd, logformat::kProcessNameFailed);
      continue;
    }
    // Zombies are told apart only here, where a kill would follow: on some
    // systems that costs a read, which the other processes are spared.
    if (*name != browserProcessName || proc == ownPid || table.isZombie(proc) || runsOwnFile(proc))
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
