// Sessions counted by the local day they started (the date their header
// wrote, in the launcher's own offset), in memory bounded by the number of
// days.
#pragma once

#include "session_summary.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mivolog {

/// What the sessions of one day did. ok, failed, signal, fatal and
/// unfinished add up to the sessions.
struct DayCounts {
  int64_t day = 0; ///< days since 1970-01-01 of the local date
  uint64_t sessions = 0;
  uint64_t ok = 0;         ///< exited with status 0, no error record, no sweep failure
  uint64_t failed = 0;     ///< exited, with another status, an error record or a sweep failure
  uint64_t signal = 0;     ///< ended by a signal (status 255)
  uint64_t fatal = 0;      ///< stopped fatally
  uint64_t unfinished = 0; ///< no closing block
  uint64_t uncertain = 0;  ///< any of these, read on a guess
  /// The uncertain sessions with each reason, by DoubtWhy; a session with
  /// several reasons counts under each, so these may add up past uncertain.
  std::array<uint64_t, kDoubtWhyCount> uncertainBy{};
  uint64_t errorTexts = 0; ///< what errors counts, of the day's sessions
  /// The longest run of the day's sessions that ended (an unfinished one's
  /// time is not known); none when no session of the day ended.
  std::optional<int64_t> longestSeconds;
};

/// Adds `counts` to `total` (its day apart).
void addCounts(DayCounts& total, const DayCounts& counts);

/// How a session ended, in the terms of DayCounts.
enum class Outcome : uint8_t { Ok, Failed, Signal, Fatal, Unfinished };
Outcome outcomeOf(const LogSummary& log, const SessionSummary& session);
/// "ok", "failed", "signal", "fatal" or "unfinished".
const char* outcomeName(Outcome outcome);

/// The session's start as a moment, when its header wrote a time.
std::optional<WrittenTime> startTime(const LogSummary& log, const SessionSummary& session);
/// How long an ended session ran, when its start and end are times.
std::optional<int64_t> secondsTaken(const SessionSummary& session);

/// "2026-03-01" for days since 1970-01-01.
std::string dayText(int64_t day);

class DayTally;
/// What the days and the report say of the sessions left out of the days:
/// "N sessions are on days past the first ..."; empty when there are none.
std::string pastCapNote(const DayTally& tally);

class DayTally {
public:
  /// Days with sessions kept: 27 years of them, more than any log holds, in
  /// about 2 MiB. The sessions of further days (a log whose dates are
  /// forged or garbled) are counted only in pastCap().
  static constexpr size_t kMaxDays = 10000;
  /// Days without sessions between the first and the last are shown as
  /// empty days while the span is at most this long.
  static constexpr int64_t kMaxSpanDays = 3660;

  /// Counts `session` of `log`.
  void take(const LogSummary& log, const SessionSummary& session);
  /// Adds the error texts of each day (ErrorGroups::textsByDay), and
  /// `pastCap` texts of days no longer told apart, to the days past the cap.
  void addErrorTexts(const std::map<int64_t, uint64_t>& byDay, uint64_t pastCap = 0);

  /// Every day from the first to the last, oldest first, days without
  /// sessions as empty ones (only the days with sessions when the span is
  /// longer than kMaxSpanDays).
  std::vector<DayCounts> days() const;
  /// Sessions whose start is not a time.
  uint64_t undated() const { return undated_; }
  /// The sessions of days met after kMaxDays others, added up (`day` 0).
  const DayCounts& pastCap() const { return pastCap_; }

private:
  std::map<int64_t, DayCounts> days_;
  uint64_t undated_ = 0;
  DayCounts pastCap_;
};

} // namespace mivolog
