#include "session_log.h"

#include "path.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher {

namespace {

// writev takes at most IOV_MAX pieces a call.
constexpr ptrdiff_t kMaxWritePieces = IOV_MAX;

struct DiagnosticLogger {
  std::mutex lock;
  SessionLog* log = nullptr;
};

DiagnosticLogger& diagnostics() {
  static DiagnosticLogger logger;
  return logger;
}

} // namespace

TimestampClock& SessionLog::launcherClock() {
  thread_local TimestampClock clock;
  return clock;
}

void SessionLog::writeLine(std::string_view line) {
  const iovec piece{const_cast<char*>(line.data()), line.size()};
  const size_t end = line.size();
  write(&piece, 1, &end, 1);
}

void SessionLog::writeRecords(const RecordBatch& batch) {
  write(batch.pieces().data(), batch.pieces().size(), batch.recordEnds().data(),
        batch.recordEnds().size());
}

void SessionLog::write(const iovec* pieces, size_t count, const size_t* recordEnds,
                       size_t records) {
  static constexpr char kLineFeed = '\n';
  std::lock_guard<WriteLock> hold(writeLock_);
  pending_.clear();
  const size_t lead = lastRecordCut_ ? 1 : 0;
  if (lead != 0)
    pending_.push_back(iovec{const_cast<char*>(&kLineFeed), 1});
  // Empty pieces are left out, so every piece left takes at least one byte.
  std::copy_if(pieces, pieces + count, std::back_inserter(pending_),
               [](const iovec& piece) { return piece.iov_len > 0; });

  size_t written = 0;
  iovec* next = pending_.data();
  iovec* const last = pending_.data() + pending_.size();
  while (next != last) {
    const int batch = static_cast<int>(std::min<ptrdiff_t>(last - next, kMaxWritePieces));
    const ssize_t done = writeVector_(file_.get(), next, batch);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      break;
    written += static_cast<size_t>(done);
    for (size_t left = static_cast<size_t>(done); left > 0;) {
      const size_t step = std::min(left, next->iov_len);
      next->iov_base = static_cast<char*>(next->iov_base) + step;
      next->iov_len -= step;
      left -= step;
      if (next->iov_len == 0)
        ++next;
    }
  }
  if (next == last) {
    lastRecordCut_ = false;
    return;
  }
  // Stopped by a failure: a record is cut when the stop fell inside it.
  if (written < lead)
    return; // not even the line feed went out; the earlier cut stands
  const size_t at = written - lead;
  lastRecordCut_ = at != 0 && !std::binary_search(recordEnds, recordEnds + records, at);
}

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

void pointDiagnosticsAt(SessionLog* log) {
  DiagnosticLogger& logger = diagnostics();
  std::lock_guard<std::mutex> hold(logger.lock);
  logger.log = log;
}

void fatalStop(std::string_view message) {
  std::string line = formatDiagnosticPrefix(currentSecond());
  line.append(message);
  if (line.back() != '\n')
    line.push_back('\n');
  DiagnosticLogger& logger = diagnostics();
  {
    std::lock_guard<std::mutex> hold(logger.lock);
    if (logger.log != nullptr)
      logger.log->writeLine(line);
    else
      (void)writeAll(STDERR_FILENO, line);
  }
  std::exit(1);
}

} // namespace launcher
