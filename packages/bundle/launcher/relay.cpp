#include "relay.h"

#include "session_log.h"
#include "text_format.h"

#include <cstring>

namespace launcher {

namespace {

// What a stream's relay writes: the head of its records, its error record
// and the launcher's record of that error.
struct StreamFormats {
  std::string_view recordHead;
  std::string_view errorRecord;
  std::string_view scanError;
};

constexpr StreamFormats kStdoutFormats{logformat::kStdoutRecordHead, logformat::kStdoutErrorRecord,
                                       logformat::kStdoutScanError};
constexpr StreamFormats kStderrFormats{logformat::kStderrRecordHead, logformat::kStderrErrorRecord,
                                       logformat::kStderrScanError};
// Records are staged as head, timestamp, separator, line and end.
static_assert(hasRecordShape(logformat::kStdoutRecord, logformat::kStdoutRecordHead,
                             logformat::kRecordSeparator, logformat::kRecordEnd));
static_assert(hasRecordShape(logformat::kStderrRecord, logformat::kStderrRecordHead,
                             logformat::kRecordSeparator, logformat::kRecordEnd));

const StreamFormats& formatsOf(OutputStream stream) {
  return stream == OutputStream::Stdout ? kStdoutFormats : kStderrFormats;
}

} // namespace

void reportRelayFailure(OutputStream stream, std::string_view timestamp, const Error& error,
                        SessionLog& log) noexcept {
  try {
    const StreamFormats& formats = formatsOf(stream);
    log.writeLine(formatText(formats.errorRecord, timestamp, error));
    log.logWithTimestamp(formats.scanError, error);
  } catch (...) {
  }
}

Status RelayBatch::reserve() {
  if (Status allocated = allocateBuffer(staging_, kStagingBytes, "record buffer"); !allocated)
    return allocated;
  return records_.reserve(kMaxPieces, kMaxRecords);
}

bool RelayBatch::fits(std::string_view prefix, std::string_view timestamp,
                      std::string_view line) const {
  if (records_.empty())
    return true;
  const size_t head = prefix.size() + timestamp.size() + kSeparator.size();
  return records_.bytes() + head + line.size() + kEnd.size() <= kBatchBytes &&
         records_.pieceCount() + 3 <= kMaxPieces && records_.recordEnds().size() < kMaxRecords;
}

void RelayBatch::add(std::string_view prefix, std::string_view timestamp, std::string_view line) {
  stage(prefix);
  stage(timestamp);
  stage(kSeparator);
  if (line.size() <= kCopyBytes) {
    stage(line);
  } else {
    records_.addPiece(line.data(), line.size());
    holdsReaderBytes_ = true;
  }
  stage(kEnd);
  records_.endRecord();
}

void RelayBatch::flush(SessionLog& log) {
  if (!records_.empty())
    log.writeRecords(records_);
  records_.clear();
  used_ = 0;
  holdsReaderBytes_ = false;
}

void RelayBatch::stage(std::string_view bytes) {
  char* at = staging_.get() + used_;
  std::memcpy(at, bytes.data(), bytes.size());
  used_ += bytes.size();
  records_.addPiece(at, bytes.size());
}

Relay::Relay(ByteSource& source, OutputStream stream, SessionLog& log)
    : source_(source), stream_(stream), log_(log), prefix_(formatsOf(stream).recordHead),
      reader_(source) {}

Status Relay::reserve() {
  if (Status reserved = reader_.reserve(); !reserved)
    return reserved;
  return batch_.reserve();
}

bool Relay::pump() noexcept {
  if (discarding_) {
    Result<size_t> got = source_.read(batch_.scratch(), RelayBatch::kScratchBytes);
    return got && *got > 0;
  }
  bool readFromStream = false;
  for (;;) {
    std::string_view line;
    const LineReader::Outcome outcome = reader_.nextBuffered(line);
    if (outcome == LineReader::Outcome::line) {
      if (!batch_.fits(prefix_, stamp_, line))
        batch_.flush(log_);
      batch_.add(prefix_, stamp_, line);
      continue;
    }
    if (outcome == LineReader::Outcome::needsRead) {
      const bool fromStream = !source_.hasPending();
      // Nothing is held back for more input: what is gathered goes out
      // before a read that may wait, and before the reader moves its lines.
      if (fromStream || batch_.holdsReaderBytes())
        batch_.flush(log_);
      if (fromStream && readFromStream)
        return true;
      (void)reader_.readMore();
      if (fromStream || stamp_.empty()) {
        // One reading for every line this read completes: each of them
        // was taken in between the read's return and its record.
        stamp_ = clock_.now();
        readFromStream = true;
      }
      continue;
    }
    batch_.flush(log_);
    if (outcome == LineReader::Outcome::end)
      return false;
    reportRelayFailure(stream_, clock_.now(), reader_.error(), log_);
    discarding_ = true;
    return true;
  }
}

Status relayOutput(ByteSource& source, OutputStream stream, SessionLog& log) {
  Relay relay(source, stream, log);
  if (Status reserved = relay.reserve(); !reserved)
    return reserved;
  while (relay.pump()) {
  }
  return {};
}

} // namespace launcher
