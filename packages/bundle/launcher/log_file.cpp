/*
 * Finds, creates and opens the session log. openSessionLog takes the path under HOME, or one under
 * the working directory when HOME is unset or empty, makes missing directories and opens the file
 * for appending. Only then does it point diagnostics at the log, and a directory or file that
 * cannot be had ends the process.
 */
#include "log_file.h"

#include "diagnostics.h"
#include "log_format.h"
#include "path.h"
#include "system_error.h"
#include "text_format.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher {

Result<std::string> resolveLogFilePath(std::string_view /*workDir*/) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0')
    return Error{formatText(logformat::kNoHome, logformat::kNoHomeReason)};
  const auto& [library, logs, product] = logformat::kHomeDirectories;
  return joinPath({home, library, logs, product, logformat::kFileName});
}

Status createDirectoryChain(const std::string& path, unsigned mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode))
      return {};
    return systemError("mkdir " + path, ENOTDIR);
  }
  // Parents come first: for /a/b/c with only /a present, the call for /a/b finds /a and makes b,
  // then c is made here.
  const std::string parent = directoryOf(path);
  if (parent != path && parent != "." && parent != "/") {
    if (Status made = createDirectoryChain(parent, mode); !made)
      return made;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    // Kept because the lstat below may overwrite errno, while the caller needs the reason mkdir
    // failed.
    const int error = errno;
    // Somebody else may have made it in the meantime.
    if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      return {};
    return systemError("mkdir " + path, error);
  }
  return {};
}

Result<UniqueFd> openLogFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    return systemError("open " + path, errno);
  return UniqueFd(fd);
}

std::unique_ptr<SessionLog> openSessionLog(std::string_view workDir) {
  std::string logFile;
  if (Result<std::string> resolved = resolveLogFilePath(workDir); resolved) {
    logFile = std::move(*resolved);
  } else {
    (void)writeAll(STDERR_FILENO,
                   formatText(logformat::kLogPathFallback, escaped(resolved.error())));
    logFile = joinPath({workDir, logformat::kFallbackDirectory, logformat::kFileName});
  }

  if (Status made = createDirectoryChain(directoryOf(logFile), 0755); !made)
    fatalStopf(logformat::kLogDirectoryFailed, escaped(made.error()));
  Result<UniqueFd> file = openLogFile(logFile);
  if (!file)
    fatalStopf(logformat::kLogFileFailed, escaped(file.error()));

  auto log = std::make_unique<SessionLog>(std::move(*file), std::move(logFile));
  // The diagnostic logger stores a plain pointer, so the log must stay alive for as long as
  // diagnostics point at it.
  pointDiagnosticsAt(log.get());
  return log;
}

} // namespace launcher
