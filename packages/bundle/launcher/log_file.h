// Where the session log lives and how it is opened: its path under HOME,
// the directories on the way, the file itself, and the whole opening with
// its fallback beside the executable.
#pragma once

#include "descriptors.h"
#include "result.h"
#include "session_log.h"

#include <memory>
#include <string>
#include <string_view>

namespace launcher {

/// `<HOME>/Library/Logs/Mivo/launcher.log`; fails when HOME is unset or empty.
/// `workDir` is not used on this platform.
Result<std::string> resolveLogFilePath(std::string_view workDir);

/// Creates `path` and every missing parent with `mode` (before the umask).
/// An existing directory is success.
Status createDirectoryChain(const std::string& path, unsigned mode);

/// Opens `path` for appending, close-on-exec, creating it 0644 when missing.
Result<UniqueFd> openLogFile(const std::string& path);

/// Resolves, creates and opens the session log for a launcher in `workDir`,
/// falling back to `<workDir>/logs/launcher.log` without a home directory,
/// then points the diagnostic logger at it. Failures are fatal stops.
std::unique_ptr<SessionLog> openSessionLog(std::string_view workDir);

} // namespace launcher
