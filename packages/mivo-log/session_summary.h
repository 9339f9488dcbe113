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

/// Why a session's reading is not certain; each has a name in the views.
enum class DoubtWhy : uint8_t {
  /// "overlap": it ran at once with `sessions`, each known alive, and a line
  /// or record that either could have written is counted to none or read as
  /// one's on a guess.
  Overlap,
  /// "after-unfinished": `sessions`, unfinished, were open and had said
  /// nothing since its header (killed, or only silent: the log cannot tell);
  /// lines and records that they could have written are counted to none or
  /// read as this one's on a guess.
  AfterUnfinished,
  /// "silent-overlap": it was open and silent when the later `sessions`
  /// started; some of the lines and records given to them, or to none, may
  /// be its own (its closing block, if its launcher ran on).
  SilentOverlap,
  /// "orphaned": lines in the launcher's forms (`lines`) after its end and
  /// before the next header, which no launcher writes there: a second
  /// closing block, a record another hand wrote. `otherStatus` is the status
  /// they give, the other reading.
  Orphaned,
  /// "damage": lines of no kind the launcher writes inside it (`lines`).
  Damage,
  /// "bound": more sessions were open at once than the reader follows
  /// (kMaxOpenSessions); the oldest was given up.
  Bound,
};

/// One reason for doubt, and where the log shows it.
struct Doubt {
  static constexpr size_t kMaxLines = 8; ///< line numbers kept; the rest only counted
  DoubtWhy why = DoubtWhy::Overlap;
  std::vector<uint32_t> sessions; ///< ascending; the sessions it concerns
  std::vector<uint64_t> lines;    ///< ascending line numbers, from 1
  uint64_t moreLines = 0;         ///< lines past kMaxLines
  bool hasOtherStatus = false;
  int32_t otherStatus = 0;
};

/// "overlap", "after-unfinished", ...: the name of `why` in every view.
inline const char* doubtName(DoubtWhy why) {
  switch (why) {
  case DoubtWhy::Overlap:
    return "overlap";
  case DoubtWhy::AfterUnfinished:
    return "after-unfinished";
  case DoubtWhy::SilentOverlap:
    return "silent-overlap";
  case DoubtWhy::Orphaned:
    return "orphaned";
  case DoubtWhy::Damage:
    return "damage";
  case DoubtWhy::Bound:
    break;
  }
  return "bound";
}

/// What few sessions need: a fatal stop's message, the sessions it overlaps,
/// why it is uncertain, and lines it may or may not own.
struct SessionExtra {
  std::string fatalMessage;
  /// A start or end that is not in the launcher's timestamp form, as written
  /// (cut after 64 bytes).
  std::string startText, endText;
  std::vector<uint32_t> overlaps; ///< ascending
  /// Lines that this session or an older overlapping one wrote.
  SharedLines unattributed;
  /// The sessions whose lines this one's reading may have taken, or given
  /// away, on a guess: [doubtFirst, doubtLast], this one included; 0 when none.
  uint32_t doubtFirst = 0, doubtLast = 0;
  /// Why it is uncertain, one entry a reason; empty when it is certain.
  std::vector<Doubt> doubts;
  /// Its status came from a closing block read as its own on a guess: by
  /// the other reading it did not end so.
  bool endGuessed = false;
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

/// Where the log looks like two logs joined: a session started from another
/// bundle (its launch command names other paths) than the one before it.
struct Seam {
  uint64_t line = 0;        ///< its header's line, from 1
  uint32_t session = 0;     ///< the first session after it
  bool dateBack = false;    ///< its start is earlier than the session before it
  bool zoneChanged = false; ///< its start's offset differs from the one before
};

/// The sessions of one log, oldest first, and what else the reading found.
struct LogSummary {
  std::deque<SessionSummary> sessions; // no copy of them all as it grows
  std::vector<SessionExtra> extras;
  uint64_t sessionCount = 0; ///< in the whole log, those handed on in batches too
  uint64_t lines = 0;
  uint64_t bytes = 0;
  uint64_t linesBeforeFirstSession = 0; ///< not empty ones
  uint64_t unrecognisedLines = 0;
  /// Found so far in the whole log, also with batches; at most kMaxSeams kept.
  static constexpr size_t kMaxSeams = 16;
  std::vector<Seam> seams;
  uint64_t seamCount = 0;
  /// Times that more sessions were open at once than the reader follows.
  uint64_t boundsReached = 0;
  /// Times that a batch was handed on while sessions were open (chained
  /// overlaps), and overlap lists cut at their bound.
  uint64_t partsHandedOn = 0;
  uint64_t overlapsCut = 0;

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
  /// Why `session` is uncertain; empty when it is certain.
  const std::vector<Doubt>& doubtsOf(const SessionSummary& session) const {
    static const std::vector<Doubt> kNone;
    const SessionExtra* extra = extraOf(session);
    return extra == nullptr ? kNone : extra->doubts;
  }
  bool overlaps(const SessionSummary& session) const {
    const SessionExtra* extra = extraOf(session);
    return extra != nullptr && !extra->overlaps.empty();
  }
};

} // namespace mivolog
