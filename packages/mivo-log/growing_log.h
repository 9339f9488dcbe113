// A log file read as it grows, and read anew when it is replaced, as
// `tail -F` does.
#pragma once

#include "line_splitter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace mivolog {

class GrowingLog {
public:
  /// The log at `path`; nothing is read before the first poll.
  explicit GrowingLog(std::string path) : path_(std::move(path)) {}
  GrowingLog(const GrowingLog&) = delete;
  GrowingLog& operator=(const GrowingLog&) = delete;
  ~GrowingLog();

  enum class Step {
    Grew,     ///< lines were added (or the log appeared)
    Still,    ///< nothing new, or the log is not there for now (see absent())
    Replaced, ///< a new file at the path, or this one cut shorter: read from its start next
    Failed,   ///< the log cannot be read (no permission, a pipe or socket): see error()
  };

  /// At most how much one poll reads: a log that grows faster is read on
  /// at the next poll.
  static constexpr uint64_t kMaxPollBytes = uint64_t{1} << 20;

  /// Reads what was added since the last poll, kMaxPollBytes at most, and
  /// calls `line(text, offset)` for every line that a line feed ends (`text`
  /// without it, cut to LineSplitter::kMaxLineBytes). A line still being written waits for
  /// its line feed. After Replaced, the next poll starts at byte 0 of the
  /// file now at the path.
  Step poll(const std::function<void(std::string_view, uint64_t)>& line);

  /// Where the lines handed on end: the bytes read, but a line not ended.
  uint64_t linesEnd() const { return lineStart_; }
  const std::string& error() const { return error_; }
  /// Whether the last poll found nothing at the path, and no file open.
  bool absent() const { return absent_; }

private:
  void close();

  std::string path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool regular_ = true;
  bool absent_ = false;
  uint64_t read_ = 0;      // bytes read from the file
  uint64_t lineStart_ = 0; // offset of the line in pending_
  std::string pending_;    // the line not ended yet, its head when overlong
  std::string error_;
};

} // namespace mivolog
