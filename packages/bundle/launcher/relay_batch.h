// The records of one relay gathered for one write to the session log. Its
// per-line code lives here, in the header, so that the relay's loop inlines
// it: a call per record piece cost the relay of short lines 40 % more
// instructions.
#pragma once

#include "log_format.h"
#include "record_batch.h"
#include "result.h"
#include "timestamp.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace launcher {

class SessionLog;

/// The records of one relay gathered for one write. Each record is the head
/// last set (tag, timestamp and separator), a line and a line feed. Heads,
/// short lines and line feeds are copied into a buffer of the batch's own;
/// long lines stay where the line reader holds them, so they must go out
/// before it reads again.
class RelayBatch {
public:
  /// Allocates the batch's buffer and record list; adding then allocates
  /// nothing.
  Status reserve();

  /// Makes "<prefix><timestamp><separator>" the head of the records added
  /// from now on. Records already gathered keep theirs.
  void setHead(std::string_view prefix, std::string_view timestamp);

  /// Whether a record of `line` fits beside those already gathered. An empty
  /// batch takes any record.
  bool fits(std::string_view line) const {
    return records_.empty() ||
           (records_.bytes() + headSize_ + line.size() + kEnd.size() <= kBatchBytes &&
            records_.pieceCount() + 3 <= kMaxPieces && records_.recordEnds().size() < kMaxRecords);
  }

  /// Adds the record of `line` under the current head.
  void add(std::string_view line) {
    char* const start = staging_.get() + used_;
    // The head is copied as a block of fixed size, which the compiler does
    // in a few moves without a call; the staging buffer has room for it
    // past any record that fits.
    std::memcpy(start, head_, kMaxHeadBytes);
    char* at = start + headSize_;
    if (line.size() <= kCopyBytes) {
      std::memcpy(at, line.data(), line.size());
      at += line.size();
      *at++ = kEnd[0];
      const auto size = static_cast<size_t>(at - start);
      used_ += size;
      records_.addPiece(start, size);
    } else {
      *at++ = kEnd[0];
      used_ += headSize_ + kEnd.size();
      records_.addPiece(start, headSize_);
      records_.addPiece(line.data(), line.size());
      records_.addPiece(at - kEnd.size(), kEnd.size());
      holdsReaderBytes_ = true;
    }
    records_.endRecord();
  }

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
  static_assert(kEnd.size() == 1, "a record ends in one byte, stored as such");
  // Lines up to this size are cheaper to copy than to hand over as pieces.
  static constexpr size_t kCopyBytes = 4096;
  // About this much goes out per write, so that the other relay and the main
  // thread get the log's lock often; a longer single record goes alone.
  static constexpr size_t kBatchBytes = 65536;
  static constexpr size_t kMaxPieces = 512;
  // A record takes at least a tag, a timestamp, ": " and a line feed, over
  // 20 bytes; so this many never bind before kBatchBytes does.
  static constexpr size_t kMaxRecords = kBatchBytes / 16;
  // Room for the longest head: a tag, a timestamp and the separator.
  static constexpr size_t kMaxHeadBytes = 128;
  static_assert(std::max(logformat::kStdoutRecordHead.size(), logformat::kStderrRecordHead.size()) +
                    kMaxTimestampBytes + kSeparator.size() <=
                kMaxHeadBytes);
  // The staged bytes are part of the batch's bytes, so they stay within
  // kBatchBytes, but for a first record larger than that: a head, a copied
  // line and its line feed. Past the last staged byte there is always room
  // for a whole head block.
  static constexpr size_t kStagingBytes = kBatchBytes + kMaxHeadBytes + kCopyBytes + kEnd.size();
  static_assert(kStagingBytes >= kScratchBytes);

  std::unique_ptr<char[]> staging_;
  size_t used_ = 0;
  RecordBatch records_;
  bool holdsReaderBytes_ = false;
  size_t headSize_ = 0;
  char head_[kMaxHeadBytes] = {};
};

} // namespace launcher
