#include "session_log.h"

#include "path.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher {

namespace {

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

namespace {

// The pieces of one write, with the line feed that follows a cut record in
// front: a position in them, and how calls are filled from it.
class PieceCursor {
public:
  PieceCursor(bool lead, const iovec* pieces, size_t count)
      : lead_(lead), pieces_(pieces), count_(count + (lead ? 1 : 0)) {}

  /// Fills `call` from the current position with up to `maxPieces` pieces
  /// that hold at most `maxBytes` bytes; returns how many.
  int fill(iovec* call, size_t maxPieces, size_t maxBytes) const {
    size_t used = 0;
    size_t offset = offset_;
    for (size_t index = index_; index < count_ && used < maxPieces && maxBytes > 0; ++index) {
      const iovec piece = at(index);
      const size_t length = std::min(piece.iov_len - offset, maxBytes);
      if (length > 0)
        call[used++] = iovec{static_cast<char*>(piece.iov_base) + offset, length};
      maxBytes -= length;
      offset = 0;
    }
    return static_cast<int>(used);
  }

  void advance(size_t bytes) {
    while (index_ < count_) {
      const size_t left = at(index_).iov_len - offset_;
      if (bytes < left) {
        offset_ += bytes;
        return;
      }
      bytes -= left;
      ++index_;
      offset_ = 0;
    }
  }

private:
  iovec at(size_t index) const {
    static char lineFeed = '\n';
    if (lead_)
      return index == 0 ? iovec{&lineFeed, 1} : pieces_[index - 1];
    return pieces_[index];
  }

  bool lead_;
  const iovec* pieces_;
  size_t count_;
  size_t index_ = 0;
  size_t offset_ = 0;
};

// Where the call that starts at `from` must end so that it carries only whole
// records within `limit` bytes (all of a larger first record), given where
// the records end; `total` when there is no limit.
size_t wholeRecordsEnd(size_t from, size_t total, size_t limit, size_t shift,
                       const size_t* recordEnds, size_t records) {
  if (limit == 0)
    return total;
  const size_t* first =
      std::upper_bound(recordEnds, recordEnds + records, from - std::min(from, shift));
  if (first == recordEnds + records)
    return total;
  size_t end = *first + shift;
  for (const size_t* next = first + 1;
       next != recordEnds + records && *next + shift - from <= limit; ++next)
    end = *next + shift;
  return end;
}

} // namespace

SessionLog::SessionLog(UniqueFd file, std::string path, WriteVectorFunction writeVector)
    : file_(std::move(file)), path_(std::move(path)), writeVector_(writeVector) {
  struct stat info {};
  if (::fstat(file_.get(), &info) == 0 && !S_ISREG(info.st_mode))
    wholeWriteBytes_ = PIPE_BUF;
}

void SessionLog::write(const iovec* pieces, size_t count, const size_t* recordEnds,
                       size_t records) {
  std::lock_guard<WriteLock> hold(writeLock_);
  const size_t lead = lastRecordCut_ ? 1 : 0;
  size_t total = lead;
  for (size_t i = 0; i < count; ++i)
    total += pieces[i].iov_len;

  PieceCursor cursor(lead != 0, pieces, count);
  size_t written = 0;
  size_t callEnd = 0; // where the current run of whole records ends
  while (written < total) {
    if (written == callEnd)
      callEnd = wholeRecordsEnd(written, total, wholeWriteBytes_, lead, recordEnds, records);
    const int used = cursor.fill(call_.data(), call_.size(), callEnd - written);
    const ssize_t done = writeVector_(file_.get(), call_.data(), used);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      break;
    written += static_cast<size_t>(done);
    cursor.advance(static_cast<size_t>(done));
  }
  if (written == total) {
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
