#include "browser_sweep.h"

#include "descriptors.h"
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
  return launcher::processName(pid);
}

Status SystemProcessTable::sendSignal(pid_t pid, int signal) {
  return launcher::sendSignal(pid, signal);
}

void sweepBrowserProcesses(SessionLog& log, ProcessTable& table, pid_t ownPid, int consoleFd) {
  Result<std::vector<pid_t>> processes = table.listProcesses();
  if (!processes) {
    (void)writeAll(consoleFd, "获取进程失败\n");
    return;
  }
  for (pid_t proc : *processes) {
    Result<std::string> name = table.processName(proc);
    if (!name) {
      (void)writeAll(consoleFd, "获取进程名失败\n");
      continue;
    }
    // A launcher that is itself called "Mivo" must not end its own run.
    if (*name != browserProcessName || proc == ownPid)
      continue;
    if (Status killed = table.sendSignal(proc, SIGKILL); killed) {
      log.writeLine(formatText("进程 %s 已结束", *name));
    } else {
      log.writeLine(formatText("强制结束进程出错: %s", killed.error()));
      log.writeLine(formatText("堆栈信息: %s", currentStackTrace()));
    }
  }
}

} // namespace launcher
