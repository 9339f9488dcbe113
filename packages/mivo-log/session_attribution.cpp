// Which open session a line goes to, when sessions start and end, and what
// the end of the log settles: the attribution half of SessionTracker.
#include "session_tracker.h"

#include <algorithm>

namespace mivolog {

SessionTracker::OpenSession* SessionTracker::choose(const Rule& rule) {
  owner_ = LineOwner{};
  int bestCost = -1;
  OpenSession* tied[kMaxOpenSessions];
  size_t tiedCount = 0;
  for (OpenSession& session : open_) {
    if (session.step < rule.from || session.step > rule.exact)
      continue;
    const int cost = static_cast<int>(rule.exact) - static_cast<int>(session.step);
    if (bestCost < 0 || cost < bestCost) {
      bestCost = cost;
      tiedCount = 0;
    }
    if (cost == bestCost)
      tied[tiedCount++] = &session;
  }
  if (tiedCount == 0)
    return nullptr;
  OpenSession* newestTied = tied[tiedCount - 1];
  owner_.session = newestTied->number;
  if (tiedCount == 1)
    return newestTied;
  // Older sessions at the same place: a killed launcher's session stays at
  // the place where it stopped, so one counts as alive only when it got a
  // line after the newest one's header.
  OpenSession* oldestAlive = nullptr;
  for (size_t i = 0; i + 1 < tiedCount && oldestAlive == nullptr; ++i) {
    if (tied[i]->activeUpTo >= newestTied->number)
      oldestAlive = tied[i];
  }
  if (oldestAlive == nullptr) {
    // The older ones were killed, or are silent: nothing tells which, so
    // each reading rests on the guess that they were killed.
    owner_.tentative = true;
    owner_.rivalFirst = tied[0]->number;
    owner_.rivalLast = tied[tiedCount - 2]->number;
    if (rule.relayed) {
      SessionExtra& extra = extraOf(newestTied->number);
      extra.rivalFirst =
          extra.rivalFirst == 0 ? owner_.rivalFirst : std::min(extra.rivalFirst, owner_.rivalFirst);
      extra.rivalLast = std::max(extra.rivalLast, owner_.rivalLast);
    }
    for (size_t i = 0; i < tiedCount; ++i)
      markDoubt(tied[i]->number, tied[0]->number, newestTied->number);
    return newestTied;
  }
  size_t alive = 0;
  while (tied[alive] != oldestAlive)
    ++alive;
  for (size_t i = alive; i < tiedCount; ++i)
    markDoubt(tied[i]->number, oldestAlive->number, newestTied->number);
  if (rule.relayed) {
    owner_.shared = true;
    owner_.sharedFirst = oldestAlive->number;
    return nullptr;
  }
  // A fixed record both could be at: the one that started first is taken
  // to be first, a guess that leaves both readings uncertain.
  owner_.session = oldestAlive->number;
  owner_.guessed = true;
  owner_.guessFirst = oldestAlive->number;
  owner_.guessLast = newestTied->number;
  return oldestAlive;
}

void SessionTracker::markDoubt(uint32_t number, uint32_t first, uint32_t last) {
  summaryOf(number).certain = false;
  SessionExtra& extra = extraOf(number);
  extra.doubtFirst = extra.doubtFirst == 0 ? first : std::min(extra.doubtFirst, first);
  extra.doubtLast = std::max(extra.doubtLast, last);
}

void SessionTracker::attribute(OpenSession& session, uint64_t offset, size_t size) {
  const uint32_t latest = newest();
  if (session.activeUpTo < latest) {
    for (uint32_t later = session.activeUpTo + 1; later <= latest; ++later)
      markOverlap(session.number, later);
    session.activeUpTo = latest;
    relayChoiceValid_ = false;
  }
  owner_.session = session.number;
  session.summary->endByte = offset + size + 1;
}

void SessionTracker::keepWithPrevious(uint64_t offset, size_t size) {
  if (owner_.session == 0 || owner_.shared)
    return;
  SessionSummary& summary = summaryOf(owner_.session);
  summary.endByte = std::max(summary.endByte, offset + size + 1);
}

void SessionTracker::markOverlap(uint32_t older, uint32_t newer) {
  if (older == newer)
    return;
  for (auto [self, other] : {std::pair{older, newer}, std::pair{newer, older}}) {
    std::vector<uint32_t>& list = extraOf(self).overlaps;
    const auto at = std::lower_bound(list.begin(), list.end(), other);
    if (at == list.end() || *at != other)
      list.insert(at, other);
  }
}

void SessionTracker::startSession(std::string_view stamp, uint64_t offset) {
  relayChoiceValid_ = false;
  const uint32_t latest = newest();
  for (size_t i = open_.size(); i-- > 0;) {
    // A finished session may still sweep until the next header; one that
    // stayed silent through several later sessions has lost its launcher.
    if (open_[i].step == Step::Done || open_[i].step == Step::Fatal ||
        latest - open_[i].activeUpTo >= kSilentSessionsUntilGone)
      closeSession(i);
  }
  if (open_.size() >= kMaxOpenSessions)
    closeSession(0);
  SessionSummary summary;
  if (open_.empty() && sink_)
    flushBatch(); // nothing open: nothing kept can change any more
  summary.number = nextNumber_++;
  summary.firstByte = offset;
  summary.endByte = offset + stamp.size() + 1;
  const bool readable = summary.start.assign(stamp);
  summary.startedAlone = open_.empty();
  log_.sessions.push_back(summary);
  if (!readable)
    extraOf(summary.number).startText = capped(stamp, kMaxStampBytes);
  OpenSession session;
  session.summary = &log_.sessions.back();
  session.number = summary.number;
  session.activeUpTo = summary.number;
  open_.push_back(session);
  owner_ = LineOwner{};
  owner_.session = summary.number;
}

void SessionTracker::closeSession(size_t openIndex) {
  relayChoiceValid_ = false;
  OpenSession& session = open_[openIndex];
  SessionSummary& summary = *session.summary;
  if (session.step == Step::Failing) // its message is the error record's
    summary.ending = Ending::Fatal;
  if (keepLastStamps_ && summary.ending == Ending::Unfinished && summary.lastStampedLine != 0) {
    const std::optional<WrittenTime> time =
        parseTime(stampOfRecord(std::string_view(session.lastStamp.bytes, session.lastStamp.size)));
    summary.lastStampKnown = time.has_value();
    summary.lastStampSeconds = time ? time->seconds : 0;
  }
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(openIndex));
}

void SessionTracker::settleTentative() {
  if (!anyTentative_)
    return;
  anyTentative_ = false;
  for (SessionSummary& summary : log_.sessions) {
    if (summary.extra == 0)
      continue;
    SessionExtra& extra = log_.extras[summary.extra - 1];
    if (!extra.tentative.any())
      continue;
    const bool rivalAlive =
        std::any_of(extra.overlaps.begin(), extra.overlaps.end(), [&](uint32_t other) {
          return other >= extra.rivalFirst && other <= extra.rivalLast;
        });
    if (rivalAlive) {
      extra.unattributed.add(extra.tentative);
    } else {
      summary.stdoutLines += extra.tentative.stdoutLines;
      summary.stderrLines += extra.tentative.stderrLines;
      summary.errorRecords += static_cast<uint32_t>(extra.tentative.errorRecords);
    }
    extra.tentative = SharedLines{};
  }
}

void SessionTracker::flushBatch() {
  if (log_.sessions.empty())
    return;
  settleTentative();
  log_.sessionCount += log_.sessions.size();
  sink_(log_);
  log_.sessions.clear();
  for (SessionExtra& extra : log_.extras) {
    extra.fatalMessage.clear();
    extra.startText.clear();
    extra.endText.clear();
    extra.overlaps.clear();
    extra.tentative = SharedLines{};
    extra.unattributed = SharedLines{};
    extra.rivalFirst = extra.rivalLast = extra.doubtFirst = extra.doubtLast = 0;
    if (spareExtras_.size() < kMaxSpareExtras)
      spareExtras_.push_back(std::move(extra));
  }
  log_.extras.clear();
}

LogSummary SessionTracker::finish(uint64_t size) {
  while (!open_.empty())
    closeSession(0);
  log_.bytes = size;
  if (sink_) {
    flushBatch();
  } else {
    settleTentative();
    log_.sessionCount = log_.sessions.size();
  }
  return std::move(log_);
}

LogSummary SessionTracker::peek(uint64_t size) const {
  // A copy holds only the sessions not handed on yet, a batch at most.
  SessionTracker copy(*this);
  copy.sink_ = nullptr;
  return copy.finish(size);
}

} // namespace mivolog
