// The relay of one output stream into the session log: every line becomes a
// "[<tag>] <timestamp>: <line>" record, several records going out per write.
#pragma once

#include "line_reader.h"
#include "log_format.h"
#include "record_batch.h"
#include "result.h"
#include "timestamp.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace launcher {

class SessionLog;

/// The child's output stream a relay carries; it chooses the records' tags.
enum class OutputStream : unsigned char { Stdout, Stderr };

/// Writes the records of the relay of `stream` that stops on `error`: the
/// stream's error record, then the launcher's record of the stream's scan
/// error. Under memory so tight that they cannot be composed, they are left
/// out.
void reportRelayFailure(OutputStream stream, std::string_view timestamp, const Error& error,
                        SessionLog& log) noexcept;

/// The records of one relay gathered for one write. Record heads, short lines
/// and line feeds are copied into a buffer of the batch's own; long lines stay
/// where the line reader holds them, so they must go out before it reads again.
class RelayBatch {
public:
  /// Allocates the batch's buffer and record list; adding then allocates
  /// nothing.
  Status reserve();

  /// Whether the record fits beside those already gathered. An empty batch
  /// takes any record.
  bool fits(std::string_view prefix, std::string_view timestamp, std::string_view line) const;

  void add(std::string_view prefix, std::string_view timestamp, std::string_view line);

  /// Whether a gathered record's line lies where the line reader holds it.
  bool holdsReaderBytes() const { return holdsReaderBytes_; }

  /// Hands the gathered records to `log` and empties the batch.
  void flush(SessionLog& log);

  /// The staging buffer, for a caller that only needs room to read into
  /// once the batch is no longer used.
  char* scratch() { return staging_.get(); }
  static constexpr size_t kScratchBytes = 65536;

private:
  static constexpr std::string_view kSeparator = logformat::kRecordSeparator;
  static constexpr std::string_view kEnd = logformat::kRecordEnd;
  // Lines up to this size are cheaper to copy than to hand over as pieces.
  static constexpr size_t kCopyBytes = 4096;
  // About this much goes out per write, so that the other relay and the main
  // thread get the log's lock often; a longer single record goes alone.
  static constexpr size_t kBatchBytes = 65536;
  static constexpr size_t kMaxPieces = 512;
  // A record takes at least a tag, a timestamp, ": " and a line feed, over
  // 20 bytes; so this many never bind before kBatchBytes does.
  static constexpr size_t kMaxRecords = kBatchBytes / 16;
  // The staged bytes are part of the batch's bytes, so they stay within
  // kBatchBytes, but for a first record larger than that: a head (tag and a
  // timestamp of at most 64 bytes), a copied line and its line feed.
  static constexpr size_t kStagingBytes = kBatchBytes + 128 + kCopyBytes + kEnd.size();
  static_assert(kStagingBytes >= kScratchBytes);
  static_assert(std::max(logformat::kStdoutRecordHead.size(), logformat::kStderrRecordHead.size()) +
                    kMaxTimestampBytes + kSeparator.size() <=
                128);

  void stage(std::string_view bytes);

  std::unique_ptr<char[]> staging_;
  size_t used_ = 0;
  RecordBatch records_;
  bool holdsReaderBytes_ = false;
};

/// One stream's relay: the lines of `source` as records of `stream` in `log`.
/// Everything it needs is allocated by reserve(), before the child starts;
/// relaying then allocates nothing, so that it neither fails nor throws under
/// a tight memory limit. Large buffers live on the heap: relays run on
/// threads with small stacks.
class Relay {
public:
  Relay(ByteSource& source, OutputStream stream, SessionLog& log);

  Status reserve();

  /// Reads the source once (waiting when nothing is there yet) and relays the
  /// lines that the read completed, the lines of one read stamped with one
  /// reading of the clock taken after it. When reading fails or a line is
  /// too long, writes the error records; every later call then reads and
  /// drops. Returns false once the stream has ended.
  bool pump() noexcept;

  OutputStream stream() const { return stream_; }

private:
  ByteSource& source_;
  OutputStream stream_;
  SessionLog& log_;
  std::string_view prefix_;
  LineReader reader_;
  RelayBatch batch_;
  TimestampClock clock_;
  std::string_view stamp_;
  bool discarding_ = false;
};

/// Writes one record of `stream` per line of `source`,
/// the lines that one read brought in stamped with one reading of the clock
/// taken after that read. When reading fails or a line is too long, writes
/// the error records and then reads and drops the rest of the stream until
/// it ends, so the writer never blocks on a stream nobody reads. Returns when
/// the stream has ended. Allocates up front; fails, relaying nothing, only
/// when that fails.
Status relayOutput(ByteSource& source, OutputStream stream, SessionLog& log);

} // namespace launcher
