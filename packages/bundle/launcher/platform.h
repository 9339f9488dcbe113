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
/// vanished ones are left out, other users' ones stay. Fails only when the
/// table itself cannot be read.
Result<std::vector<pid_t>> listProcessIds();

/// The name of process `pid`: its short name, or, when that has 15 bytes or
/// more (and so may be cut), the last path element of its first non-empty
/// argument. Fails when the process has gone or its records cannot be read.
Result<std::string> processName(pid_t pid);

/// The cdhash of the code the kernel runs for process `pid` (macOS: csops
/// CS_OPS_CDHASH), read while a child started suspended has run nothing yet.
/// An Error where the system keeps no such hash (Linux) or cannot say.
Result<Cdhash> runningCdhash(pid_t pid);

} // namespace launcher
