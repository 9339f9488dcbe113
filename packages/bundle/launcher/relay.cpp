#include "relay.h"

#include "session_log.h"
#include "text_format.h"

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
      if (!batch_.fits(line))
        batch_.flush(log_);
      batch_.add(line);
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
      if (fromStream || !stamped_) {
        // One reading for every line this read completes: each of them
        // was taken in between the read's return and its record.
        batch_.setHead(prefix_, clock_.now());
        stamped_ = true;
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

} // namespace launcher
