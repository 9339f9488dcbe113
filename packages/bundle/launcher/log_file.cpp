#include "log_file.h"

#include "diagnostics.h"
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
    return Error{formatText("无法获取用户目录: %w", "$HOME is not defined")};
  return joinPath({home, "Library", "Logs", "Mivo", "launcher.log"});
}

Status createDirectoryChain(const std::string& path, unsigned mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode))
      return {};
    return systemError("mkdir " + path, ENOTDIR);
  }
  const std::string parent = directoryOf(path);
  if (parent != path && parent != "." && parent != "/") {
    if (Status made = createDirectoryChain(parent, mode); !made)
      return made;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) {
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
                   formatText("无法解析日志路径，改用默认目录: %v\n", resolved.error()));
    logFile = joinPath({workDir, "logs", "launcher.log"});
  }

  if (Status made = createDirectoryChain(directoryOf(logFile), 0755); !made)
    fatalStopf("无法创建日志目录: %v", made.error());
  Result<UniqueFd> file = openLogFile(logFile);
  if (!file)
    fatalStopf("无法打开日志文件: %v", file.error());

  auto log = std::make_unique<SessionLog>(std::move(*file), std::move(logFile));
  pointDiagnosticsAt(log.get());
  return log;
}

} // namespace launcher
