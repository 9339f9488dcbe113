// The log file, read-only, and the passes mivo-log makes over it.
#pragma once

#include "line_splitter.h"
#include "session_tracker.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mivolog {

/// An open file descriptor for reading, closed with the object.
class LogFile {
public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  /// Opens `path`; on failure returns the system's description.
  std::optional<std::string> open(const std::string& path);

  /// Takes standard input as the log: itself when it can be positioned (a
  /// file), otherwise (a pipe) all of it copied first into an unnamed
  /// temporary file under $TMPDIR or /tmp, since the views read parts of
  /// the log again. On failure returns the system's description.
  std::optional<std::string> openStandardInput();

  /// read(2) from the current position: bytes, 0 at the end, -1 with errno.
  ssize_t read(char* buffer, size_t size);

  /// Moves to `offset`; false when the file cannot be positioned.
  bool seek(uint64_t offset);

  /// Up to `size` bytes at `offset`, without moving; empty on a failure.
  std::string readAt(uint64_t offset, size_t size);

private:
  int fd_ = -1;
};

/// What one pass over a log found, or why it stopped early.
struct ReadResult {
  LogSummary summary;
  std::string error; ///< a read failure; the summary holds what came before
};

/// Takes each line of the log (without its line feed) and the session it went to.
using LineObserver = std::function<void(std::string_view, const LineOwner&)>;

/// Reads the whole log from its start, session by session; with a `sink`,
/// hands it the sessions in batches as they become final and keeps none;
/// with an `observer`, shows it every line, before the batch of its
/// session goes to the sink.
ReadResult summarizeLog(LogFile& file, LineSplitter& splitter, BatchSink sink = nullptr,
                        const LineObserver& observer = nullptr);

/// Reads the log from `from` (which must be a session header; its session
/// numbered `firstNumber`) and calls `each(line, offset, size, owner)` for
/// every line until it returns false.
using LineVisitor = std::function<bool(std::string_view, uint64_t, size_t, const LineOwner&)>;
std::string visitLog(LogFile& file, LineSplitter& splitter, uint64_t from, uint32_t firstNumber,
                     const LineVisitor& each);

/// The timestamp of the record that starts at `offset`, read again from the
/// file; empty when there is none.
std::string stampAt(LogFile& file, uint64_t offset);

} // namespace mivolog
