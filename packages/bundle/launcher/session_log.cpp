#include "session_log.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>

namespace launcher {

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
// the records end, `shift` bytes (the line feed after a cut record) in front
// of them; `total` when there is no limit. That line feed counts against the
// limit too: where it does not fit beside the first record, it goes alone.
size_t wholeRecordsEnd(size_t from, size_t total, size_t limit, size_t shift,
                       const size_t* recordEnds, size_t records) {
  if (limit == 0)
    return total;
  const size_t* first =
      std::upper_bound(recordEnds, recordEnds + records, from - std::min(from, shift));
  if (first == recordEnds + records)
    return total;
  if (from < shift && *first + shift - from > limit)
    return shift;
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

} // namespace launcher
