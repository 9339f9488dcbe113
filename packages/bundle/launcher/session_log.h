// The session log's writer: the open log file, to which any thread hands
// whole records, and the launcher's own timestamped records. Where the log
// lives and how it is opened is log_file.h's.
#pragma once

#include "descriptors.h"
#include "log_format.h"
#include "record_batch.h"
#include "text_format.h"
#include "thread_sync.h"
#include "timestamp.h"

#include <array>
#include <climits>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/uio.h>

namespace launcher {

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
    static_assert(hasRecordShape(logformat::kLauncherRecord, logformat::kLauncherRecordHead,
                                 logformat::kRecordSeparator, logformat::kRecordEnd));
    std::string record(logformat::kLauncherRecordHead);
    record.append(launcherClock().now());
    record.append(logformat::kRecordSeparator);
    appendFormatted(record, format, args...);
    record.append(logformat::kRecordEnd);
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

} // namespace launcher
