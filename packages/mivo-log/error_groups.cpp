/*
 * Gathers error texts of the same kind and shape into groups, and keeps for each group its count,
 * its sessions, its days and its first and last times. A text comes in through add(), or many at
 * once through addTexts(), which finds or opens the group by its key. Session numbers are stored
 * as runs of neighbours, drawn from one allowance that all groups share, so memory stays bounded;
 * what no longer fits is still counted where possible.
 */
#include "error_groups.h"

#include "error_shape.h"

#include <algorithm>

namespace mivolog {

const char* errorKindName(ErrorKind kind) {
  switch (kind) {
  case ErrorKind::Stderr:
    return "stderr";
  case ErrorKind::Error:
    return "error";
  case ErrorKind::Fatal:
    return "fatal";
  case ErrorKind::KillFailure:
    break;
  }
  return "kill-failure";
}

bool SessionNumbers::add(uint64_t number, size_t& runsLeft) {
  // Must be read before highest_ is raised. A number above all earlier ones is surely new, so it
  // is counted even when no run is left to store it.
  const bool highest = count_ == 0 || number > highest_;
  highest_ = std::max(highest_, number);
  // A run of its own, if there is one left.
  auto newRun = [&](std::vector<Run>::iterator at) {
    if (runsLeft == 0) {
      cut_ = true;
      return false;
    }
    --runsLeft;
    runs_.insert(at, {number, number});
    return true;
  };
  // Mostly the newest number, or one already there.
  if (runs_.empty() || number > runs_.back().last + 1) {
    // Without a free run, a number that is not the highest may have been counted before, so it is
    // left out.
    if (!newRun(runs_.end()) && !highest)
      return false;
  } else if (number == runs_.back().last + 1) {
    runs_.back().last = number;
  } else {
    // The first run that starts after it, and the one before, which may hold it.
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), number,
                                        [](uint64_t n, const Run& run) { return n < run.first; });
    // True when the run before holds the number or ends just below it; the next test tells the two
    // apart.
    const bool joinsBefore = after != runs_.begin() && (after - 1)->last + 1 >= number;
    if (joinsBefore && (after - 1)->last >= number)
      return false;
    const bool joinsAfter = after != runs_.end() && after->first == number + 1;
    // The number closes the gap: 4 added to 1-3 and 5-7 leaves 1-7, and one run goes back to the
    // shared allowance.
    if (joinsBefore && joinsAfter) {
      (after - 1)->last = after->last;
      runs_.erase(after);
      ++runsLeft;
    } else if (joinsBefore) {
      (after - 1)->last = number;
    } else if (joinsAfter) {
      after->first = number;
    } else if (!newRun(after) && !highest) {
      return false;
    }
  }
  ++count_;
  return true;
}

std::vector<uint64_t> SessionNumbers::lowest(size_t most) const {
  std::vector<uint64_t> out;
  for (const Run& run : runs_) {
    if (out.size() >= most)
      break;
    // The end is tested after the push, so a run that ends at the largest value cannot wrap round.
    for (uint64_t number = run.first; out.size() < most; ++number) {
      out.push_back(number);
      if (number == run.last)
        break;
    }
  }
  return out;
}

std::string ErrorGroups::keyOf(ErrorKind kind, std::string_view text) {
  // The leading digit keeps equal shapes of different kinds in separate groups. add() builds its
  // key the same way, and the two must stay alike for their texts to meet in one group.
  std::string key(1, static_cast<char>('0' + static_cast<int>(kind)));
  key += errorShape(text, kMaxShapeBytes);
  return key;
}

void ErrorGroups::add(ErrorKind kind, std::string_view text, uint32_t session,
                      const LogStamp& stamp) {
  key_.assign(1, static_cast<char>('0' + static_cast<int>(kind)));
  key_ += errorShape(text, kMaxShapeBytes);
  TextTimes times;
  // Orders start at 1, because addTexts reads an order of 0 as no time.
  times.take(stamp, ++order_);
  addTexts(key_, kind, text, 1, session, times);
}

void ErrorGroups::addTexts(const std::string& key, ErrorKind kind, std::string_view example,
                           uint64_t count, uint32_t session, const TextTimes& times) {
  auto found = byShape_.find(key);
  if (found == byShape_.end()) {
    // A full table turns away new shapes only; texts of a known shape still join their group.
    if (groups_.size() >= maxGroups_)
      return addUngrouped(count, session);
    found = byShape_.emplace(key, groups_.size()).first;
    ErrorGroup& group = groups_.emplace_back();
    group.kind = kind;
    group.example = cutText(example, kMaxExampleBytes);
    group.order = groups_.size();
  }
  texts_ += count;
  if (session != 0)
    sessionsWithTexts_.add(sessionKey(file_, session), runsLeft_);
  countByDay(count);
  ErrorGroup& group = groups_[found->second];
  group.count += count;
  if (session != 0)
    group.sessions.add(sessionKey(file_, session), runsLeft_);
  // Counts changes of log, so the texts of one log must come together: logs 1, 2, 1 would count as
  // three files.
  if (group.lastFile != file_) {
    ++group.files;
    group.lastFile = file_;
  }
  if (day_ != kNoDay) {
    auto& days = group.byDay;
    // With a count of 0 in the key, this finds the day's own entry or the place that keeps the
    // days sorted.
    auto at = std::lower_bound(days.begin(), days.end(), std::pair<int64_t, uint64_t>(day_, 0));
    if (at != days.end() && at->first == day_) {
      at->second += count;
    } else if (dayEntries_ < kMaxDayEntries) {
      days.insert(at, {day_, count});
      ++dayEntries_;
    } else {
      group.daysLeftOut += count;
    }
  }
  if (countsFiles_ && times.firstOrder != 0 && group.firstOrder != 0) {
    // Several logs are read one after another: their texts' order is not
    // their time's, which their moments give.
    if (times.first.time().seconds < group.first.time().seconds)
      group.first = times.first;
    if (times.last.time().seconds >= group.last.time().seconds)
      group.last = times.last;
    return;
  }
  // Within one log the order decides, not the arrival: if an entry covering texts 1 to 9 is
  // followed by one covering 2 to 5, the last time stays that of text 9.
  if (times.firstOrder != 0 && (group.firstOrder == 0 || times.firstOrder < group.firstOrder)) {
    group.first = times.first;
    group.firstOrder = times.firstOrder;
  }
  if (times.lastOrder != 0 && times.lastOrder >= group.lastOrder) {
    group.last = times.last;
    group.lastOrder = times.lastOrder;
  }
}

std::vector<const ErrorGroup*> ErrorGroups::sorted() const {
  std::vector<const ErrorGroup*> out;
  out.reserve(groups_.size());
  for (const ErrorGroup& group : groups_)
    out.push_back(&group);
  // Most frequent first, equal counts by first appearance; as each group has its own order, the
  // result does not depend on the sort being stable.
  std::sort(out.begin(), out.end(), [](const ErrorGroup* a, const ErrorGroup* b) {
    return a->count != b->count ? a->count > b->count : a->order < b->order;
  });
  return out;
}

} // namespace mivolog
