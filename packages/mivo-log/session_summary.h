// What the reader keeps of each session: a few counters and offsets, the
// rest only for the few sessions that need it.
#pragma once

#include "log_stamp.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace mivolog {

enum class Ending : uint8_t { Exited, Signal, Fatal, Unfinished };

/// Lines that another session, running at the same time, could have written.
struct SharedLines {
  uint64_t stdoutLines = 0;
  uint64_t stderrLines = 0;
  uint64_t errorRecords = 0;
  bool any() const { return stdoutLines + stderrLines + errorRecords > 0; }
  void add(const SharedLines& other) {
    stdoutLines += other.stdoutLines;
    stderrLines += other.stderrLines;
    errorRecords += other.errorRecords;
  }
};

/// What few sessions need: a fatal stop's message, the sessions it overlaps,
/// and lines it may or may not own.
struct SessionExtra {
  std::string fatalMessage;
  /// A start or end that is not in the launcher's timestamp form, as written
  /// (cut after 64 bytes).
  std::string startText, endText;
  std::vector<uint32_t> overlaps; ///< ascending
  /// Lines given to this session while an older one that could have written
  /// them was not known to be alive; theirs if that one turns out to be.
  SharedLines tentative;
  uint32_t rivalFirst = 0, rivalLast = 0;
  /// Lines that this session or an older overlapping one wrote.
  SharedLines unattributed;
  /// The sessions whose lines this one's reading may have taken, or given
  /// away, on a guess: [doubtFirst, doubtLast], this one included; 0 when none.
  uint32_t doubtFirst = 0, doubtLast = 0;
};

struct SessionSummary {
  uint64_t firstByte = 0;       ///< where its header line starts
  uint64_t endByte = 0;         ///< just past its last line
  uint64_t lastStampedLine = 0; ///< where its last line with a timestamp starts (0: none)
  /// That line's time, for an unfinished session of a log that cannot be
  /// read again (SessionTracker::keepLastStamps); lastStampKnown false otherwise.
  int64_t lastStampSeconds = 0;
  LogStamp start; ///< as written in the header
  LogStamp end;   ///< the end time line's, or the fatal stop's last record's
  uint64_t stdoutLines = 0;
  uint64_t stderrLines = 0;
  uint32_t errorRecords = 0;
  uint32_t swept = 0;
  uint32_t sweepFailures = 0;
  uint32_t number = 0;
  uint32_t extra = 0; ///< 1 + index into the extras, 0 when none
  int32_t status = 0;
  Ending ending = Ending::Unfinished;
  bool hasStatus = false;
  bool startedAlone = true; ///< no other session was open at its header
  bool lastStampKnown = false;
  /// Its status, end and counts rest on no guess about which of two
  /// running launchers wrote a line.
  bool certain = true;
};

/// The time text of a record's line ("[TAG] <time>: ..." or "结束时间:
/// <time>"), as far as its first `kStampLookBytes` bytes hold it; empty when
/// there is none.
inline constexpr size_t kStampLookBytes = 128;
inline std::string_view stampOfRecord(std::string_view line) {
  line = line.substr(0, std::min(line.size(), kStampLookBytes));
  const size_t tag = line.starts_with("[") ? line.find("] ") : std::string_view::npos;
  const size_t from = tag == std::string_view::npos ? line.find(": ") : tag;
  if (from == std::string_view::npos)
    return {};
  const std::string_view rest = line.substr(from + 2);
  return rest.substr(0, rest.find(": "));
}

/// The sessions of one log, oldest first, and what else the reading found.
struct LogSummary {
  std::deque<SessionSummary> sessions; // no copy of them all as it grows
  std::vector<SessionExtra> extras;
  uint64_t sessionCount = 0; ///< in the whole log, those handed on in batches too
  uint64_t lines = 0;
  uint64_t bytes = 0;
  uint64_t linesBeforeFirstSession = 0; ///< not empty ones
  uint64_t unrecognisedLines = 0;

  const SessionExtra* extraOf(const SessionSummary& session) const {
    return session.extra == 0 ? nullptr : &extras[session.extra - 1];
  }
  /// The start and end as written; empty when there is none.
  std::string startText(const SessionSummary& session) const {
    const SessionExtra* extra = extraOf(session);
    return session.start.empty() && extra != nullptr ? extra->startText : session.start.text();
  }
  std::string endText(const SessionSummary& session) const {
    const SessionExtra* extra = extraOf(session);
    return session.end.empty() && extra != nullptr ? extra->endText : session.end.text();
  }
  bool overlaps(const SessionSummary& session) const {
    const SessionExtra* extra = extraOf(session);
    return extra != nullptr && !extra->overlaps.empty();
  }
};

} // namespace mivolog
