// The operating-system-specific part of the launcher: where its own
// executable is and what the process table holds. One implementation per
// system (platform_linux.cpp, platform_macos.cpp), chosen by the build. The
// only place where the code names a system: elsewhere, where Unix systems
// differ, the code asks the build's feature probes (HAVE_*) or the system
// headers' feature macros.
#pragma once

#include "macho_image.h"
#include "result.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace launcher {

/// The absolute path of the executable file the kernel ran for this process,
/// symbolic links resolved, so that a link to the launcher placed in another
/// folder still finds the bundle the launcher lies in. Only where the system
/// cannot say (Linux without /proc) is the path the executable was started
/// by taken instead, made absolute with the working directory (a leading
/// "./" dropped first) and its links resolved. Must be called before
/// anything changes the working directory.
Result<std::string> executablePath();

/// The pids of all processes of all users, from one snapshot of the process
/// table, ascending, without pid 0. Each is probed right after the snapshot:
/// vanished ones are left out, other users' ones stay. Zombies are left out
/// where the snapshot says which they are (macOS); where telling them costs
/// a read per process (Linux, /proc/PID/stat, which would double a sweep's
/// cost), they stay, and isZombie tells them apart where it matters. Fails
/// only when the table itself cannot be read.
Result<std::vector<pid_t>> listProcessIds();

/// Whether process `pid` has ended and waits for its parent to reap it: a
/// zombie runs no more, yet the table lists it and kill() succeeds on it.
/// False when it runs, has gone, or its state cannot be read.
bool isZombie(pid_t pid);

/// The name of process `pid`: its short name, or, when that has 15 bytes or
/// more (and so may be cut), the last path element of its first non-empty
/// argument. Fails when the process has gone or its records cannot be read.
/// `argumentArea` is where the process's arguments are read, where the
/// system needs a buffer for them: a caller that names many processes keeps
/// it across calls, so that it is allocated once.
Result<std::string> processName(pid_t pid, std::string& argumentArea);

/// What tells one file from another whatever path leads to it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

/// The device and inode of the executable file that process `pid` runs (for
/// getpid(), the launcher's own). Fails when the process has gone or is a
/// zombie, or when the system does not say (another user's process, asked
/// by a caller that is not root).
Result<FileIdentity> executableIdentity(pid_t pid);

/// The cdhash of the code the kernel runs for process `pid` (macOS: csops
/// CS_OPS_CDHASH), read while a child started suspended has run nothing yet.
/// An Error where the system keeps no such hash (Linux) or cannot say.
Result<Cdhash> runningCdhash(pid_t pid);

} // namespace launcher
