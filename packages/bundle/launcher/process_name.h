// The rule by which the launcher names a process, the same on every system:
// the system's short record of the executable's file name, unless that may
// have been cut, in which case the process's first argument decides.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

/// Whether `shortName` is long enough to have been cut by the system.
bool shortNameMayBeCut(std::string_view shortName);

/// The name a process is known by: `shortName`, the system's record of its
/// executable's file name; or, when that has 15 bytes or more and so may have
/// been cut, the last path element of the first non-empty string among
/// `arguments` (NUL-separated), `shortName` when there is none.
std::string processNameFrom(std::string shortName, std::string_view arguments);

} // namespace launcher
