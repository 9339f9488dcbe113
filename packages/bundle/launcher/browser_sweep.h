// Ends every running browser process once the updater has finished.
#pragma once

#include "platform.h"
#include "result.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace launcher {

class SessionLog;

/// The browser's process name, compared byte for byte.
inline constexpr std::string_view browserProcessName = "Mivo";

/// The process-table operations the sweep needs.
class ProcessTable {
public:
  virtual ~ProcessTable() = default;
  virtual Result<std::vector<pid_t>> listProcesses() = 0;
  virtual Result<std::string> processName(pid_t pid) = 0;
  virtual bool isZombie(pid_t pid) = 0;
  virtual Result<FileIdentity> executableIdentity(pid_t pid) = 0;
  virtual Status sendSignal(pid_t pid, int signal) = 0;
};

/// The running system's process table.
class SystemProcessTable : public ProcessTable {
public:
  Result<std::vector<pid_t>> listProcesses() override;
  Result<std::string> processName(pid_t pid) override;
  bool isZombie(pid_t pid) override;
  Result<FileIdentity> executableIdentity(pid_t pid) override;
  Status sendSignal(pid_t pid, int signal) override;

private:
  std::string argumentArea_; // kept from one name to the next
};

/// Sends SIGKILL to every listed process named exactly browserProcessName,
/// in list order, except `ownPid`, zombies (which run no more) and every
/// process that runs the same executable file as `ownPid` (another run of
/// this launcher, which may run the updater that started this one). A
/// process whose file cannot be told, or when the own one cannot, is ended
/// as any other. Outcomes of kills go to `log` as notices without line
/// feeds; failures to list or name go to `consoleFd`.
void sweepBrowserProcesses(SessionLog& log, ProcessTable& table, pid_t ownPid, int consoleFd);

} // namespace launcher
