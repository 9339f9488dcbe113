// The launcher's own path: the part of finding it that is the same on every
// system. Where the paths come from is platform.h's.
#pragma once

#include "result.h"

#include <string>

namespace launcher {

/// `startPath` made absolute: a relative one gets the current working
/// directory and "/" in front (a leading "./" of a path longer than two
/// characters dropped first). Empty: "cannot find executable path".
Result<std::string> absoluteExecutablePath(std::string startPath);

/// The launcher's path from the two sources a system gives: `kernelPath`,
/// the file the kernel ran (links resolved), when it is had and absolute;
/// otherwise `startPath`, the path the launcher was started by, made absolute
/// as absoluteExecutablePath does and then resolved (realpath: links and
/// "." and ".." elements); where that fails, as made absolute.
Result<std::string> chooseExecutablePath(const Result<std::string>& kernelPath,
                                         std::string startPath);

} // namespace launcher
