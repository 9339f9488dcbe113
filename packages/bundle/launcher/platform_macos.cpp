// macOS: the start path from dyld, the process table from sysctl.
//
// Written against Apple's documented interfaces (<mach-o/dyld.h>,
// <sys/sysctl.h>); it is not compiled on the Linux build machines.
#include "platform.h"

#include "platform_unix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mach-o/dyld.h>
#include <sys/sysctl.h>
#include <sys/types.h>

namespace launcher {

namespace {

// The table grows between the size query and the read; a few retries with
// headroom settle it.
constexpr int kListAttempts = 8;

} // namespace

Result<std::string> executablePath() {
  // dyld's path is the one the process was started by, links unresolved.
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size); // reports the size it needs
  std::string path;
  do {
    if (size == 0)
      return absoluteExecutablePath("");
    path.assign(size, '\0');
  } while (_NSGetExecutablePath(path.data(), &size) != 0);
  path.resize(std::strlen(path.c_str()));
  return absoluteExecutablePath(std::move(path));
}

Result<std::vector<pid_t>> listProcessIds() {
  int mib[3] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL};
  for (int attempt = 0; attempt < kListAttempts; ++attempt) {
    size_t size = 0;
    if (::sysctl(mib, 3, nullptr, &size, nullptr, 0) != 0)
      return systemError("sysctl kern.proc.all", errno);
    std::vector<kinfo_proc> table(size / sizeof(kinfo_proc) + size / sizeof(kinfo_proc) / 8 + 16);
    size = table.size() * sizeof(kinfo_proc);
    if (::sysctl(mib, 3, table.data(), &size, nullptr, 0) != 0) {
      if (errno == ENOMEM)
        continue;
      return systemError("sysctl kern.proc.all", errno);
    }
    table.resize(size / sizeof(kinfo_proc));

    std::vector<pid_t> pids;
    pids.reserve(table.size());
    for (const kinfo_proc& entry : table) {
      if (entry.kp_proc.p_pid > 0)
        pids.push_back(entry.kp_proc.p_pid);
    }
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    std::erase_if(pids, [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; });
    return pids;
  }
  return systemError("sysctl kern.proc.all", ENOMEM);
}

namespace {

// The argument area of `pid`: an int argc, the exec path, NUL padding, then
// the argument strings (then environment and Apple strings, not wanted).
// Returns the argument strings, NUL-separated.
Result<std::string> processArguments(pid_t pid) {
  int argmaxMib[2] = {CTL_KERN, KERN_ARGMAX};
  int argmax = 0;
  size_t size = sizeof argmax;
  if (::sysctl(argmaxMib, 2, &argmax, &size, nullptr, 0) != 0 || argmax <= 0)
    return systemError("sysctl kern.argmax", errno);

  std::string area(static_cast<size_t>(argmax), '\0');
  int mib[3] = {CTL_KERN, KERN_PROCARGS2, pid};
  size = area.size();
  if (::sysctl(mib, 3, area.data(), &size, nullptr, 0) != 0)
    return systemError("sysctl kern.procargs2", errno);
  if (size < sizeof(int))
    return Error{"sysctl kern.procargs2: short argument area", EINVAL};
  area.resize(size);

  int argc = 0;
  std::memcpy(&argc, area.data(), sizeof argc);
  size_t at = sizeof argc;
  at = std::min(area.find('\0', at), area.size()); // past the exec path
  at = std::min(area.find_first_not_of('\0', at), area.size());

  // Cut after argc strings, so the environment is never looked at.
  size_t end = at;
  for (int i = 0; i < argc && end < area.size(); ++i)
    end = std::min(area.find('\0', end), area.size()) + 1;
  return area.substr(at, std::min(end, area.size()) - at);
}

} // namespace

Result<std::string> processName(pid_t pid) {
  int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  kinfo_proc entry{};
  size_t size = sizeof entry;
  if (::sysctl(mib, 4, &entry, &size, nullptr, 0) != 0)
    return systemError("sysctl kern.proc.pid", errno);
  if (size == 0) // no such process (any more)
    return Error{systemErrorText(ESRCH), ESRCH};

  const char* comm = entry.kp_proc.p_comm;
  std::string name(comm, strnlen(comm, sizeof entry.kp_proc.p_comm));
  if (!shortNameMayBeCut(name))
    return name;
  Result<std::string> arguments = processArguments(pid);
  if (!arguments)
    return arguments;
  return processNameFrom(std::move(name), *arguments);
}

} // namespace launcher
