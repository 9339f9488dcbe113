// Whole records gathered to go to the session log in as few write calls as
// the system takes, as pieces of memory that stay where they are.
#pragma once

#include "result.h"

#include <cerrno>
#include <cstddef>
#include <new>
#include <sys/uio.h>
#include <vector>

namespace launcher {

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

} // namespace launcher
