// Splits a byte stream into lines through a buffer of bounded size.
#pragma once

#include "log_format.h"
#include "result.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace launcher {

/// Makes `buffer` hold `size` bytes unless it already does, without
/// throwing; fails with ENOMEM, described as "cannot allocate the <what>".
Status allocateBuffer(std::unique_ptr<char[]>& buffer, size_t size, std::string_view what);

/// Where a LineReader gets its bytes.
class ByteSource {
public:
  virtual ~ByteSource() = default;
  /// Reads up to `size` bytes into `buffer`: the count read, 0 at the end of
  /// the stream, or an Error.
  virtual Result<size_t> read(char* buffer, size_t size) = 0;
  /// Whether the next read can be served without waiting for the writer.
  virtual bool hasPending() const { return false; }
};

/// Reads lines: the text up to a line feed, without it and without one
/// carriage return right before it. Text after the last line feed is a last
/// line (one trailing carriage return dropped). Bytes pass unchanged.
///
/// The buffer starts at kInitialBufferBytes at the first read and doubles,
/// only when unread data fills it, up to kMaxBufferBytes (the memory for
/// the largest size is taken at once); so a line may hold
/// kMaxBufferBytes - 1 bytes before its line feed. A longer line ends reading
/// with a too-long error, its bytes dropped. A read failure ends reading
/// after the lines already buffered have been returned.
class LineReader {
public:
  static constexpr size_t kInitialBufferBytes = 4096;
  static constexpr size_t kMaxBufferBytes = logformat::kMaxLineBytes + 1;

  enum class Outcome { line, end, failed, needsRead };

  explicit LineReader(ByteSource& source) : source_(source) {}

  /// Allocates all the memory the reader will use, so that reading
  /// allocates nothing. Without it, the first read allocates.
  Status reserve();

  /// The next line in `line`, valid until the next call; or `end` when the
  /// stream ended normally; or `failed`, with error() telling why. After
  /// `end` or `failed` every call returns the same again. Never `needsRead`.
  Outcome next(std::string_view& line);

  /// Like next(), but without reading: `needsRead` when no whole line is
  /// buffered. Lines returned stay valid until the next readMore().
  Outcome nextBuffered(std::string_view& line) {
    // A relay calls this once a line: the search for the line feed stays
    // here, where the caller's loop inlines it.
    if (end_ > start_ + scanned_) {
      const char* from = buffer_.get() + start_;
      const auto* feed =
          static_cast<const char*>(std::memchr(from + scanned_, '\n', end_ - start_ - scanned_));
      if (feed != nullptr) {
        const auto length = static_cast<size_t>(feed - from);
        line = withoutTrailingCr(from, length);
        start_ += length + 1;
        scanned_ = 0;
        return Outcome::line;
      }
      scanned_ = end_ - start_;
    }
    return finished_ ? lastBuffered(line) : Outcome::needsRead;
  }

  /// Reads once from the source into the buffer, first making room (which
  /// moves the buffered bytes). Returns false when the line being read can
  /// no longer grow: reading then ends with the too-long error.
  bool readMore();

  const Error& error() const { return error_; }
  size_t bufferSize() const { return capacity_; }

private:
  static std::string_view withoutTrailingCr(const char* data, size_t length) {
    if (length > 0 && data[length - 1] == '\r')
      --length;
    return {data, length};
  }
  /// nextBuffered() once the source has ended: the text after the last line
  /// feed, then `end` or `failed`.
  Outcome lastBuffered(std::string_view& line);

  ByteSource& source_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t start_ = 0;   // first unread byte
  size_t scanned_ = 0; // bytes from start_ known to hold no line feed
  size_t end_ = 0;     // one past the last buffered byte
  bool finished_ = false;
  bool failed_ = false;
  Error error_;
};

} // namespace launcher
