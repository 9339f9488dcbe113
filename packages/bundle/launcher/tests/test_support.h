// Helpers shared by the launcher's tests: temporary directories, files, and
// running processes with their output captured.
#pragma once

#include "descriptors.h"
#include "line_reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <sys/uio.h>
#include <thread>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace launcher::testing {

// Hands out the given chunks one read at a time (a read never crosses a chunk
// boundary), then the end of the stream or a failure.
class ChunkSource : public ByteSource {
public:
  ChunkSource(std::vector<std::string> chunks, bool failAtEnd = false)
      : chunks_(std::move(chunks)), failAtEnd_(failAtEnd) {}

  Result<size_t> read(char* buffer, size_t size) override {
    requestSizes.push_back(size);
    while (next_ < chunks_.size() && offset_ == chunks_[next_].size()) {
      ++next_;
      offset_ = 0;
    }
    if (next_ == chunks_.size()) {
      if (failAtEnd_)
        return Error{"read: Input/output error", 5};
      return size_t{0};
    }
    const std::string& chunk = chunks_[next_];
    const size_t count = std::min(size, chunk.size() - offset_);
    std::copy_n(chunk.data() + offset_, count, buffer);
    offset_ += count;
    return count;
  }

  /// With `claimPending`, says that more bytes are there at once while any
  /// chunk is left, as a pipe does when its writer is ahead of the reader.
  bool hasPending() const override { return claimPending && !drained(); }
  bool claimPending = false;

  /// Whether every chunk has been handed out.
  bool drained() const {
    size_t next = next_, offset = offset_;
    while (next < chunks_.size() && offset == chunks_[next].size()) {
      ++next;
      offset = 0;
    }
    return next == chunks_.size();
  }

  std::vector<size_t> requestSizes;

private:
  std::vector<std::string> chunks_;
  size_t next_ = 0;
  size_t offset_ = 0;
  bool failAtEnd_;
};

/// What scriptedWritev does: hand over at most `maxBytes` a call; fail every
/// other call with EINTR when `interrupt`; and, while `budget` is not
/// negative, fail with ENOSPC once that many bytes are out.
struct WriteScript {
  size_t maxBytes = SIZE_MAX;
  bool interrupt = false;
  long long budget = -1;
  int calls = 0;
  std::vector<int> pieceCounts;   ///< pieces handed to each call that wrote
  std::vector<size_t> byteCounts; ///< bytes each call that wrote took
};
WriteScript& writeScript();

/// A stand-in for ::writev that follows writeScript().
ssize_t scriptedWritev(int fd, const iovec* pieces, int count);

/// A pipe whose read end a thread of its own drains into a string. Writes of
/// more than PIPE_BUF bytes to a pipe are not whole: the kernel may put other
/// writers' bytes between their parts.
class PipeCollector {
public:
  PipeCollector();
  ~PipeCollector();
  /// The write end, to give to a SessionLog.
  UniqueFd takeWriteEnd();
  /// Waits until every write end is closed and returns what came through.
  std::string finish();

private:
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
  std::string collected_;
  std::thread reader_;
};

/// A fresh directory under TMPDIR, removed with everything in it.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content, unsigned mode = 0644);
void makeDirectories(const std::string& path);
unsigned fileMode(const std::string& path); // permission bits; 0 when missing
bool pathExists(const std::string& path);

struct ProcessResult {
  int status = -1; ///< exit status, or -1 when a signal ended it
  int signal = 0;
  std::string out;
  std::string err;
};

/// Runs `argv` (argv[0] looked up in PATH) with exactly `environment`, in
/// `directory` when given, standard input from /dev/null; captures both
/// output streams.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::string& directory = "");

/// Whether `unshare -p -f --mount-proc` works here (root, util-linux).
bool pidNamespacesAvailable();

/// `text` with every RFC 3339 timestamp of offset `offset` ("+08:00") put as
/// "TS", every diagnostic prefix as "DIAG ", and every "PID: <n>" as "PID: N".
std::string normalizeLog(const std::string& text, const std::string& offset = "+08:00");

/// Count of non-overlapping occurrences of `needle` in `haystack`.
size_t countOf(const std::string& haystack, const std::string& needle);

/// The lines of `text`, without their line feeds; a last line without one
/// counts too.
std::vector<std::string> linesOf(const std::string& text);

} // namespace launcher::testing
