// macOS: the own executable from the kernel's record of it (dyld's start
// path where that fails), the process table from sysctl. The system
// calls live here; reading what they return is process_arguments' work, which
// runs under test everywhere.
#include "platform.h"

#include "executable_path.h"
#include "process_arguments.h"
#include "process_name.h"
#include "system_error.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <libproc.h>
#include <mach-o/dyld.h>
#include <string>
#include <sys/proc.h>
#include <sys/stat.h>
#include <sys/sysctl.h>
#include <sys/types.h>
#include <unistd.h>

// csops is in libSystem (the macOS 11 stubs we link against list it, and the
// system call dates from 10.5); its header, sys/codesign.h, is not in the SDK.
extern "C" int csops(pid_t pid, unsigned int ops, void* useraddr, size_t usersize);

namespace launcher {

namespace {

constexpr unsigned kCsOpsCdhash = 5; // CS_OPS_CDHASH

// The table grows between the size query and the read; a few retries with
// headroom settle it.
constexpr int kListAttempts = 8;

// The path of the vnode the kernel ran for `pid`, links resolved; dyld's
// path would be the one the process was started by, a link's own when
// started through one. On the heap: the sweep asks on the main thread, whose
// stack the stack limit may keep small.
Result<std::string> kernelExecutablePath(pid_t pid) {
  std::string path(PROC_PIDPATHINFO_MAXSIZE, '\0');
  const int length = ::proc_pidpath(pid, path.data(), static_cast<uint32_t>(path.size()));
  if (length <= 0)
    return systemError("proc_pidpath", errno);
  path.resize(static_cast<size_t>(length));
  return path;
}

} // namespace

Result<std::string> executablePath() {
  return chooseExecutablePath(kernelExecutablePath(::getpid()),
                              textOfSizedQuery(_NSGetExecutablePath));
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
      // The table lists zombies, and kill() succeeds on any of them.
      if (entry.kp_proc.p_pid > 0 && entry.kp_proc.p_stat != SZOMB)
        pids.push_back(entry.kp_proc.p_pid);
    }
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    std::erase_if(pids, [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; });
    return pids;
  }
  return systemError("sysctl kern.proc.all", ENOMEM);
}

// The list leaves out the zombies of its snapshot; this tells a process that
// has ended since.
bool isZombie(pid_t pid) {
  int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  kinfo_proc entry{};
  size_t size = sizeof entry;
  return ::sysctl(mib, 4, &entry, &size, nullptr, 0) == 0 && size > 0 &&
         entry.kp_proc.p_stat == SZOMB;
}

namespace {

// The argument strings of `pid`, NUL-separated, read into `area`.
Result<std::string> processArguments(pid_t pid, std::string& area) {
  int argmaxMib[2] = {CTL_KERN, KERN_ARGMAX};
  int argmax = 0;
  size_t size = sizeof argmax;
  if (::sysctl(argmaxMib, 2, &argmax, &size, nullptr, 0) != 0 || argmax <= 0)
    return systemError("sysctl kern.argmax", errno);

  // Room for the largest area the argument limit allows, argc included: a
  // smaller buffer would get its tail without an error. The exec path and
  // the system's strings are not counted against that limit, so an area can
  // still be larger; argumentStrings refuses one that fills the buffer.
  // Made once for every process a sweep names (filling a MiB with zeros is
  // most of what a name costs), and read only as far as the kernel wrote.
  if (const size_t bufferSize = static_cast<size_t>(argmax) + sizeof(int);
      area.size() != bufferSize)
    area.assign(bufferSize, '\0');
  int mib[3] = {CTL_KERN, KERN_PROCARGS2, pid};
  size = area.size();
  if (::sysctl(mib, 3, area.data(), &size, nullptr, 0) != 0)
    return systemError("sysctl kern.procargs2", errno);
  Result<std::string_view> strings =
      argumentStrings(std::string_view(area).substr(0, size), area.size());
  if (!strings)
    return strings.error();
  return std::string(*strings);
}

} // namespace

Result<std::string> processName(pid_t pid, std::string& argumentArea) {
  int mib[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, pid};
  kinfo_proc entry{};
  size_t size = sizeof entry;
  if (::sysctl(mib, 4, &entry, &size, nullptr, 0) != 0)
    return systemError("sysctl kern.proc.pid", errno);
  if (size == 0) // no such process (any more)
    return Error{systemErrorText(ESRCH), ESRCH};

  std::string name(fieldText({entry.kp_proc.p_comm, sizeof entry.kp_proc.p_comm}));
  if (!shortNameMayBeCut(name))
    return name;
  Result<std::string> arguments = processArguments(pid, argumentArea);
  if (!arguments)
    return arguments;
  return processNameFrom(std::move(name), *arguments);
}

// The file at the path the kernel gives for the process's executable vnode.
// Read from xnu's proc_info.c, not run on a Mac: PROC_PIDPATHINFO is answered
// for any user's process (no uid check, unlike most flavours), and fails with
// ESRCH for a zombie. A Mac must confirm that a second launcher started from
// the same bundle yields this process's own identity, and a copy elsewhere
// another. The path is rebuilt from the name cache, so a file replaced at
// that path since it was started reads as its replacement; this process is
// looked up the same way, so two launchers of one path still match.
Result<FileIdentity> executableIdentity(pid_t pid) {
  Result<std::string> path = kernelExecutablePath(pid);
  if (!path)
    return path.error();
  struct stat file {};
  if (::stat(path->c_str(), &file) != 0)
    return systemError("stat " + *path, errno);
  return FileIdentity{file.st_dev, file.st_ino};
}

// The cdhash the kernel attached to the process's executable at exec: of the
// slice it runs, from the CodeDirectory it picked (xnu kern_proc.c,
// csops_internal: not limited to root or to the caller's own process, and
// the size must be exactly 20, else EINVAL). An unsigned image has none.
Result<Cdhash> runningCdhash(pid_t pid) {
  Cdhash cdhash{};
  if (::csops(pid, kCsOpsCdhash, cdhash.data(), cdhash.size()) != 0)
    return systemError("csops CS_OPS_CDHASH of process " + std::to_string(pid), errno);
  return cdhash;
}

} // namespace launcher
