/*
 * Sorts sessions by the local day they started and by how they ended, and turns the counts into
 * day entries for a report. DayTally::take finds a session's start, picks that day's entry in a
 * map sorted by day and adds one outcome to it; a session without a start time is only counted as
 * undated. The map holds a bounded number of days, and sessions of further new days share one
 * extra entry. Error texts come after the sessions, as they join only entries that already exist.
 * days() then reads the map out in date order.
 */
#include "day_counts.h"

#include "session_select.h"

#include <algorithm>
#include <cstdio>

namespace mivolog {

Outcome outcomeOf(const LogSummary& log, const SessionSummary& session) {
  switch (session.ending) {
  case Ending::Signal:
    return Outcome::Signal;
  case Ending::Fatal:
    return Outcome::Fatal;
  case Ending::Unfinished:
    return Outcome::Unfinished;
  case Ending::Exited:
    break;
  }
  // Only an exited session gets here, so isFailed is not asked about the other endings.
  return isFailed(log, session) ? Outcome::Failed : Outcome::Ok;
}

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
  case Outcome::Ok:
    return "ok";
  case Outcome::Failed:
    return "failed";
  case Outcome::Signal:
    return "signal";
  case Outcome::Fatal:
    return "fatal";
  case Outcome::Unfinished:
    break;
  }
  return "unfinished";
}

std::optional<WrittenTime> startTime(const LogSummary& log, const SessionSummary& session) {
  if (!session.start.empty())
    return session.start.time();
  // An empty stamp does not yet mean an undated session: the text of the start gets a second try.
  return parseTime(log.startText(session));
}

std::optional<int64_t> secondsTaken(const SessionSummary& session) {
  // An unfinished session gives none even if it has an end stamp, so it cannot become a day's
  // longest.
  if (session.ending == Ending::Unfinished || session.start.empty() || session.end.empty())
    return std::nullopt;
  return session.end.time().seconds - session.start.time().seconds;
}

std::string dayText(int64_t day) {
  // The civil date of a day count (H. Hinnant's algorithm).
  day += 719468;
  // Day 0 is now 0000-03-01, so a leap day comes last in its year. An era is 400 years, or 146097
  // days; taking off 146096 first makes negative days round down, so that -1 falls in era -1.
  const int64_t era = (day >= 0 ? day : day - 146096) / 146097;
  const int64_t ofEra = day - era * 146097;
  const int64_t yearOfEra = (ofEra - ofEra / 1460 + ofEra / 36524 - ofEra / 146096) / 365;
  const int64_t dayOfYear = ofEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0. For 1970-01-01 the era is 4, the day in it 135080, the year 369
  // and the day of the year 306: shifted is 10, which gives day 1, month 1 and year 369 + 1600 +
  // 1.
  const int64_t shifted = (5 * dayOfYear + 2) / 153;
  const int64_t dayOfMonth = dayOfYear - (153 * shifted + 2) / 5 + 1;
  const int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[80];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(dayOfMonth));
  return text;
}

void DayTally::take(const LogSummary& log, const SessionSummary& session) {
  const std::optional<WrittenTime> start = startTime(log, session);
  if (!start) {
    ++undated_;
    return;
  }
  auto found = days_.find(start->localDay);
  // The cap stops new days only: a day already kept goes on counting once the map is full.
  if (found == days_.end() && days_.size() < kMaxDays) {
    found = days_.emplace(start->localDay, DayCounts{}).first;
    found->second.day = start->localDay;
  }
  DayCounts& counts = found == days_.end() ? pastCap_ : found->second;
  ++counts.sessions;
  switch (outcomeOf(log, session)) {
  case Outcome::Ok:
    ++counts.ok;
    break;
  case Outcome::Failed:
    ++counts.failed;
    break;
  case Outcome::Signal:
    ++counts.signal;
    break;
  case Outcome::Fatal:
    ++counts.fatal;
    break;
  case Outcome::Unfinished:
    ++counts.unfinished;
    break;
  }
  counts.uncertain += session.certain ? 0 : 1;
  // A reason named twice for one session (two overlaps) counts it once.
  std::array<bool, kDoubtWhyCount> named{};
  for (const Doubt& doubt : log.doubtsOf(session))
    named[static_cast<size_t>(doubt.why)] = true;
  for (size_t why = 0; why < kDoubtWhyCount; ++why)
    counts.uncertainBy[why] += named[why] ? 1 : 0;
  // Through value_or the first ended session sets the longest itself, so a run of 0 seconds still
  // differs from none.
  if (const std::optional<int64_t> taken = secondsTaken(session))
    counts.longestSeconds = std::max(counts.longestSeconds.value_or(*taken), *taken);
}

void addCounts(DayCounts& total, const DayCounts& counts) {
  total.sessions += counts.sessions;
  total.ok += counts.ok;
  total.failed += counts.failed;
  total.signal += counts.signal;
  total.fatal += counts.fatal;
  total.unfinished += counts.unfinished;
  total.uncertain += counts.uncertain;
  for (size_t why = 0; why < kDoubtWhyCount; ++why)
    total.uncertainBy[why] += counts.uncertainBy[why];
  total.errorTexts += counts.errorTexts;
  if (counts.longestSeconds)
    total.longestSeconds =
        std::max(total.longestSeconds.value_or(*counts.longestSeconds), *counts.longestSeconds);
}

std::string pastCapNote(const DayTally& tally) {
  const uint64_t sessions = tally.pastCap().sessions;
  if (sessions == 0)
    return {};
  return std::to_string(sessions) + (sessions == 1 ? " session is" : " sessions are") +
         " on days met after " + std::to_string(DayTally::kMaxDays) +
         " other days with sessions, the most kept: counted in the total, in no day";
}

void DayTally::addErrorTexts(const std::map<int64_t, uint64_t>& byDay, uint64_t pastCap) {
  pastCap_.errorTexts += pastCap;
  for (const auto& [day, texts] : byDay) {
    auto found = days_.find(day);
    // Relies on take() having seen the sessions first: texts of a day without an entry go to the
    // shared entry if that has sessions, and are otherwise dropped.
    if (found != days_.end())
      found->second.errorTexts += texts;
    else if (pastCap_.sessions > 0) // a day past the cap: chosen sessions' texts have a day
      pastCap_.errorTexts += texts;
  }
}

std::vector<DayCounts> DayTally::days() const {
  std::vector<DayCounts> out;
  if (days_.empty())
    return out;
  const int64_t first = days_.begin()->first, last = days_.rbegin()->first;
  // Tested before the reserve and the fill, as one garbled date far from the others could ask for
  // a huge number of empty entries. A difference of exactly kMaxSpanDays is still filled.
  if (last - first > kMaxSpanDays) {
    for (const auto& entry : days_)
      out.push_back(entry.second);
    return out;
  }
  out.reserve(static_cast<size_t>(last - first + 1));
  auto next = days_.begin();
  for (int64_t day = first; day <= last; ++day) {
    // The iterator moves on only at a match: days 100 and 103 give four entries, with 101 and 102
    // empty.
    if (next != days_.end() && next->first == day) {
      out.push_back(next->second);
      ++next;
    } else {
      DayCounts empty;
      empty.day = day;
      out.push_back(empty);
    }
  }
  return out;
}

} // namespace mivolog
