// The session log: where it lives, how it is opened, how lines reach it, and
// the diagnostic logger through which the launcher makes its fatal stops.
#pragma once

#include "platform_unix.h"
#include "result.h"
#include "text_format.h"
#include "timestamp.h"

#include <array>
#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/uio.h>
#include <thread>
#include <vector>

namespace launcher {

/// A mutex that spins, then yields, before it sleeps. Its holders keep it for
/// one write call, usually shorter than a sleep and a wake-up, so two relays
/// taking turns on the log pass it between them without futex calls.
/// Against a plain std::mutex (whole runs, 11 to 21 pairs, medians of the
/// pairs' ratios): one stream of 1,000,000 x 80 B 0.98, 100,000 x 1 KB 0.96,
/// 2,000 x 60 KB 1.05, four launchers on one log 0.99 to 1.02, all within the
/// machine's noise; but both streams at once 0.89 and 0.90, every one of 21
/// pairs below 1: there the two relays do take turns on it.
class WriteLock {
public:
  void lock() {
    for (int spin = 0; spin < kSpins; ++spin) {
      if (mutex_.try_lock())
        return;
      cpuRelax();
    }
    for (int turn = 0; turn < kYields; ++turn) {
      if (mutex_.try_lock())
        return;
      std::this_thread::yield();
    }
    mutex_.lock();
  }
  void unlock() { mutex_.unlock(); }

private:
  static constexpr int kSpins = 2000;
  static constexpr int kYields = 20;
  std::mutex mutex_;
};

/// Whole records gathered to go to the log in one write: each record is one
/// or more pieces, handed over in order. Pieces that follow each other in
/// memory are joined into one, across records too: the records' ends are
/// kept apart as offsets.
class RecordBatch {
public:
  /// Takes room for `pieces` pieces and `records` records, so that adding
  /// up to that many allocates nothing.
  Status reserve(size_t pieces, size_t records) {
    try {
      pieces_.reserve(pieces);
      recordEnds_.reserve(records);
    } catch (const std::bad_alloc&) {
      return Error{"cannot allocate the record list", ENOMEM};
    }
    return {};
  }

  void addPiece(const char* data, size_t size) {
    if (size == 0)
      return;
    if (!pieces_.empty() && pieceEnd(pieces_.back()) == data)
      pieces_.back().iov_len += size;
    else
      pieces_.push_back(iovec{const_cast<char*>(data), size});
    bytes_ += size;
  }
  /// Ends the record that the pieces since the last call make up.
  void endRecord() { recordEnds_.push_back(bytes_); }
  void clear() {
    pieces_.clear();
    recordEnds_.clear();
    bytes_ = 0;
  }

  bool empty() const { return recordEnds_.empty(); }
  size_t bytes() const { return bytes_; }
  size_t pieceCount() const { return pieces_.size(); }
  const std::vector<iovec>& pieces() const { return pieces_; }
  /// The offset at which each record ends, ascending.
  const std::vector<size_t>& recordEnds() const { return recordEnds_; }

private:
  static const char* pieceEnd(const iovec& piece) {
    return static_cast<const char*>(piece.iov_base) + piece.iov_len;
  }

  std::vector<iovec> pieces_;
  std::vector<size_t> recordEnds_;
  size_t bytes_ = 0;
};

/// How bytes reach the log file: ::writev, or a stand-in in tests.
using WriteVectorFunction = ssize_t (*)(int fd, const iovec* pieces, int count);

/// The open, append-mode log file. Any thread may write to it.
///
/// Every write holds the file's lock and is continued under it after a
/// partial write until all of it is out, so records of different threads
/// never mix. When the file is not a regular file (a FIFO, a terminal), where
/// only a write of up to PIPE_BUF bytes lands whole beside other writers, each
/// write call carries whole records within PIPE_BUF, a larger record alone.
/// Failures are ignored. When a failure leaves one of this log's records cut,
/// the next write starts with a line feed, so that the cut record cannot take
/// the next one onto its line. Writing allocates nothing.
class SessionLog {
public:
  SessionLog(UniqueFd file, std::string path, WriteVectorFunction writeVector = ::writev);

  const std::string& path() const { return path_; }

  /// Hands the finished record `line` to the file.
  void writeLine(std::string_view line);

  /// Hands the whole records of `batch` to the file, as few write calls as
  /// the system takes: at most IOV_MAX pieces a call.
  void writeRecords(const RecordBatch& batch);

  /// Writes one "[LAUNCHER] <timestamp>: <message>\n" record, the timestamp
  /// taken first, the message filled from `format` and `args`.
  template <typename... Args> void logWithTimestamp(std::string_view format, const Args&... args) {
    std::string record = "[LAUNCHER] ";
    record.append(launcherClock().now());
    record.append(": ");
    appendFormatted(record, format, args...);
    record.push_back('\n');
    writeLine(record);
  }

private:
  static TimestampClock& launcherClock();

  void write(const iovec* pieces, size_t count, const size_t* recordEnds, size_t records);

  WriteLock writeLock_;
  UniqueFd file_;
  std::string path_;
  WriteVectorFunction writeVector_;
  // Bytes a write call may carry so that it lands whole; 0: no limit.
  size_t wholeWriteBytes_ = 0;
  // Guarded by writeLock_: the pieces of the current call, and whether the
  // last write stopped inside a record.
  std::array<iovec, IOV_MAX> call_;
  bool lastRecordCut_ = false;
};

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

/// Sends the diagnostic logger's lines to `log` from now on (standard error
/// until then).
void pointDiagnosticsAt(SessionLog* log);

/// Writes one diagnostic line (local date-and-time prefix, `message`, a line
/// feed unless `message` ends with one) and exits with status 1.
[[noreturn]] void fatalStop(std::string_view message);

template <typename... Args>
[[noreturn]] void fatalStopf(std::string_view format, const Args&... args) {
  fatalStop(formatText(format, args...));
}

} // namespace launcher
