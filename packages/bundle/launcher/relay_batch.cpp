/*
 * Prepares, heads and empties the batch; reserve() must succeed before the first add().
 */
#include "relay_batch.h"

#include "line_reader.h"
#include "session_log.h"

namespace launcher {

Status RelayBatch::reserve() {
  if (Status allocated = allocateBuffer(staging_, kStagingBytes, "record buffer"); !allocated)
    return allocated;
  return records_.reserve(kMaxPieces, kMaxRecords);
}

void RelayBatch::setHead(std::string_view prefix, std::string_view timestamp) {
  char* at = head_;
  for (std::string_view part : {prefix, timestamp, kSeparator}) {
    std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
  // add() copies the whole head block but continues at this offset, so leftovers of a longer head
  // never count.
  headSize_ = static_cast<size_t>(at - head_);
}

void RelayBatch::flush(SessionLog& log) {
  if (!records_.empty())
    log.writeRecords(records_);
  records_.clear();
  // The next add() overwrites the staged bytes, so their pieces must be written by now.
  used_ = 0;
  holdsReaderBytes_ = false;
}

} // namespace launcher
