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

  /// Opens `path`: read in place when it is a regular file. Anything else
  /// (a FIFO, a device, /dev/fd/N of a pipe) is read as it comes, once;
  /// with `spoolCapBytes` above 0 (for a view that reads parts of the log
  /// again), all of it is first copied into an unnamed temporary file under
  /// $TMPDIR or /tmp, which fails when it holds more than `spoolCapBytes`.
  /// On failure returns a description.
  std::optional<std::string> open(const std::string& path, uint64_t spoolCapBytes = 0);

  /// The same of standard input.
  std::optional<std::string> openStandardInput(uint64_t spoolCapBytes = 0);

  /// Whether parts of the log can be read again (seek, readAt): not so for
  /// a pipe read as it comes.
  bool canReadAgain() const { return canReadAgain_; }

  /// read(2) from the current position: bytes, 0 at the end, -1 with errno.
  ssize_t read(char* buffer, size_t size);

  /// Moves to `offset`; false when the file cannot be positioned.
  bool seek(uint64_t offset);

  /// Up to `size` bytes at `offset`, without moving; empty on a failure.
  std::string readAt(uint64_t offset, size_t size);

private:
  std::optional<std::string> adopt(int source, uint64_t spoolCapBytes);

  int fd_ = -1;
  bool canReadAgain_ = true;
};

/// Whether standard input brings data rather than a person's typing or
/// nothing: a pipe, a socket or a regular file, not a terminal or a device
/// such as /dev/null (as a job started without input has).
bool standardInputIsData();

/// The most of a piped log that show copies to a temporary file to read its
/// session again: a log that size is years of a user's sessions, and a
/// pipe that never ends (or a wrong file piped in) must not fill the disk.
inline constexpr uint64_t kMaxSpooledBytes = uint64_t{1} << 30;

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
/// session goes to the sink. With `keepLastStamps` (always for a log that
/// cannot be read again), the unfinished sessions' last times are kept as
/// they pass, for views that outlive the file.
ReadResult summarizeLog(LogFile& file, LineSplitter& splitter, BatchSink sink = nullptr,
                        const LineObserver& observer = nullptr, bool keepLastStamps = false);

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
