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

std::string ErrorGroups::keyOf(ErrorKind kind, std::string_view text) {
  std::string key(1, static_cast<char>('0' + static_cast<int>(kind)));
  key += errorShape(text, kMaxShapeBytes);
  return key;
}

void ErrorGroups::add(ErrorKind kind, std::string_view text, uint32_t session,
                      const LogStamp& stamp) {
  key_.assign(1, static_cast<char>('0' + static_cast<int>(kind)));
  key_ += errorShape(text, kMaxShapeBytes);
  TextTimes times;
  times.take(stamp, ++order_);
  addTexts(key_, kind, text, 1, session, times);
}

void ErrorGroups::addTexts(const std::string& key, ErrorKind kind, std::string_view example,
                           uint64_t count, uint32_t session, const TextTimes& times) {
  auto found = byShape_.find(key);
  if (found == byShape_.end()) {
    if (groups_.size() >= maxGroups_) {
      addUngrouped(count);
      return;
    }
    found = byShape_.emplace(key, groups_.size()).first;
    ErrorGroup& group = groups_.emplace_back();
    group.kind = kind;
    group.example = cutText(example, kMaxExampleBytes);
    group.order = groups_.size();
  }
  texts_ += count;
  if (day_ != kNoDay)
    textsByDay_[day_] += count;
  ErrorGroup& group = groups_[found->second];
  group.count += count;
  if (group.lastFile != file_) {
    // Sessions are numbered anew in each log.
    ++group.files;
    group.lastFile = file_;
    group.recentSessions.fill(0);
  }
  if (day_ != kNoDay) {
    auto& days = group.byDay;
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
    return countSession(group, session);
  }
  if (times.firstOrder != 0 && (group.firstOrder == 0 || times.firstOrder < group.firstOrder)) {
    group.first = times.first;
    group.firstOrder = times.firstOrder;
  }
  if (times.lastOrder != 0 && times.lastOrder >= group.lastOrder) {
    group.last = times.last;
    group.lastOrder = times.lastOrder;
  }
  countSession(group, session);
}

void ErrorGroups::countSession(ErrorGroup& group, uint32_t session) {
  std::array<uint32_t, 8>& recent = group.recentSessions;
  if (session != 0 && std::find(recent.begin(), recent.end(), session) == recent.end()) {
    ++group.sessions;
    std::rotate(recent.rbegin(), recent.rbegin() + 1, recent.rend());
    recent.front() = session;
  }
}

std::vector<const ErrorGroup*> ErrorGroups::sorted() const {
  std::vector<const ErrorGroup*> out;
  out.reserve(groups_.size());
  for (const ErrorGroup& group : groups_)
    out.push_back(&group);
  std::sort(out.begin(), out.end(), [](const ErrorGroup* a, const ErrorGroup* b) {
    return a->count != b->count ? a->count > b->count : a->order < b->order;
  });
  return out;
}

} // namespace mivolog
