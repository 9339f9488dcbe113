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
    // A relayed line may come before its session's PID record (the relays
    // start first): any session in the range could have written it.
    const int cost =
        rule.relayed ? 0 : static_cast<int>(rule.exact) - static_cast<int>(session.step);
    if (bestCost < 0 || cost < bestCost) {
      bestCost = cost;
      tiedCount = 0;
    }
    if (cost == bestCost)
      tied[tiedCount++] = &session;
  }
  if (tiedCount == 0)
    return nullptr;
  // A newer session a step short of the record's place (one written before
  // it, or lost) could be at it too, when those at it have been silent
  // since its header: those may have lost their launchers.
  OpenSession* nearest = nullptr; // the one at the record's place, when so
  if (!rule.relayed) {
    OpenSession* later = nullptr;
    for (OpenSession& session : open_) {
      if (session.number > tied[tiedCount - 1]->number && session.step >= rule.from &&
          session.step <= rule.exact)
        later = &session;
    }
    const auto silentSince = [&](uint32_t number) {
      return std::all_of(tied, tied + tiedCount,
                         [number](const OpenSession* s) { return s->activeUpTo < number; });
    };
    if (later != nullptr && silentSince(later->number)) {
      nearest = tied[tiedCount - 1];
      tied[tiedCount++] = later;
    }
  }
  OpenSession* newestTied = tied[tiedCount - 1];
  const uint32_t newest = newestTied->number;
  owner_.session = newest;
  if (tiedCount == 1)
    return followGuess(newestTied, rule);
  // Older sessions at the same place: one counts as alive when it got a
  // line after the newest one's header. One that has not may have lost its
  // launcher or may only be silent, and nothing in the log tells which.
  size_t alive = 0;
  while (alive + 1 < tiedCount && tied[alive]->activeUpTo < newest)
    ++alive;
  OpenSession* oldestAlive = alive + 1 < tiedCount ? tied[alive] : nullptr;
  for (size_t i = 0; i < alive; ++i) {
    const uint32_t older = tied[i]->number;
    markOverlap(older, newest);
    addDoubt(newest, DoubtWhy::AfterUnfinished, older);
    addDoubt(older, DoubtWhy::SilentOverlap, newest);
  }
  for (size_t i = alive; i < tiedCount; ++i) {
    for (size_t j = i + 1; j < tiedCount; ++j) {
      addDoubt(tied[i]->number, DoubtWhy::Overlap, tied[j]->number);
      addDoubt(tied[j]->number, DoubtWhy::Overlap, tied[i]->number);
    }
  }
  const uint32_t first = tied[0]->number;
  for (size_t i = 0; i < tiedCount; ++i)
    markDoubt(tied[i]->number, first, newest);
  if (rule.relayed) {
    owner_.shared = true;
    owner_.sharedFirst = first;
    return nullptr;
  }
  // A fixed record that several could be at goes to one on a guess: to the
  // one at its place when another is a step short; else to the oldest that
  // is alive, taken to be first; when the older ones were silent, to the
  // newest (their launchers killed, the likelier case). The lines after it
  // rest on the guess too.
  OpenSession* taker = nearest != nullptr       ? nearest
                       : oldestAlive != nullptr ? oldestAlive
                                                : newestTied;
  owner_.session = taker->number;
  owner_.guessed = true;
  owner_.guessFirst = first;
  owner_.guessLast = newest;
  startGuess(tied, tiedCount);
  return taker;
}

void SessionTracker::startGuess(OpenSession* const* tied, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t number = tied[i]->number;
    const auto at = std::lower_bound(guessMembers_.begin(), guessMembers_.end(), number);
    if (at == guessMembers_.end() || *at != number)
      guessMembers_.insert(at, number);
  }
  guessFirst_ = guessMembers_.front();
  guessLast_ = guessMembers_.back();
}

SessionTracker::OpenSession* SessionTracker::followGuess(OpenSession* session, const Rule& rule) {
  if (guessMembers_.empty() ||
      !std::binary_search(guessMembers_.begin(), guessMembers_.end(), session->number))
    return session;
  // The other reading of the guess may give this line to another of them.
  if (rule.relayed) {
    owner_.shared = true;
    owner_.sharedFirst = guessFirst_;
    owner_.session = guessLast_;
    return nullptr;
  }
  owner_.guessed = true;
  owner_.guessFirst = guessFirst_;
  owner_.guessLast = guessLast_;
  return session;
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
    if (at != list.end() && *at == other)
      continue;
    if (list.size() >= kMaxOverlaps) {
      ++log_.overlapsCut;
      continue;
    }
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
  if (open_.size() >= kMaxOpenSessions) {
    ++log_.boundsReached;
    addDoubt(open_[0].number, DoubtWhy::Bound);
    closeSession(0);
  }
  SessionSummary summary;
  if (open_.empty() && sink_)
    flushBatch(); // nothing open: nothing kept can change any more
  else if (sink_ && log_.sessions.size() >= kMaxKeptSessions)
    flushFinalPart();
  summary.number = nextNumber_++;
  summary.firstByte = offset;
  summary.endByte = offset + stamp.size() + 1;
  const bool readable = summary.start.assign(stamp);
  summary.startedAlone = open_.empty();
  log_.sessions.push_back(summary);
  if (!readable)
    extraOf(summary.number).startText = capped(stamp, kMaxStampBytes);
  OpenSession session;
  session.headerLine = log_.lines;
  session.previousStart = lastStart_;
  lastStart_ = summary.start;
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
  const auto inGuess = [this](const OpenSession& open) {
    return std::binary_search(guessMembers_.begin(), guessMembers_.end(), open.number);
  };
  if (!guessMembers_.empty() && std::count_if(open_.begin(), open_.end(), inGuess) < 2) {
    guessMembers_.clear(); // the readings meet again
    guessFirst_ = guessLast_ = 0;
  }
}

void SessionTracker::flushBatch() {
  if (log_.sessions.empty())
    return;
  log_.sessionCount += log_.sessions.size();
  sink_(log_);
  log_.sessions.clear();
  for (SessionExtra& extra : log_.extras) {
    extra.fatalMessage.clear();
    extra.startText.clear();
    extra.endText.clear();
    extra.overlaps.clear();
    extra.unattributed = SharedLines{};
    extra.doubts.clear();
    extra.endGuessed = false;
    extra.doubtFirst = extra.doubtLast = 0;
    if (spareExtras_.size() < kMaxSpareExtras)
      spareExtras_.push_back(std::move(extra));
  }
  log_.extras.clear();
}

void SessionTracker::flushFinalPart() {
  // Nothing refers to a closed session any more: lines go to open ones.
  const uint32_t oldestOpen = open_.empty() ? nextNumber_ : open_.front().number;
  size_t count = 0;
  while (count < log_.sessions.size() && log_.sessions[count].number < oldestOpen)
    ++count;
  if (count == 0)
    return;
  LogSummary part;
  for (size_t i = 0; i < count; ++i) {
    SessionSummary session = log_.sessions[i];
    if (session.extra != 0) {
      part.extras.push_back(std::move(log_.extras[session.extra - 1]));
      session.extra = static_cast<uint32_t>(part.extras.size());
    }
    part.sessions.push_back(session);
  }
  log_.sessions.erase(log_.sessions.begin(),
                      log_.sessions.begin() + static_cast<std::ptrdiff_t>(count));
  // The extras of the sessions kept, renumbered; the deque keeps the open
  // sessions' summaries in place.
  std::vector<SessionExtra> kept;
  for (SessionSummary& session : log_.sessions) {
    if (session.extra != 0) {
      kept.push_back(std::move(log_.extras[session.extra - 1]));
      session.extra = static_cast<uint32_t>(kept.size());
    }
  }
  log_.extras = std::move(kept);
  ++log_.partsHandedOn;
  log_.sessionCount += count;
  part.sessionCount = count;
  sink_(part);
}

LogSummary SessionTracker::finish(uint64_t size) {
  while (!open_.empty())
    closeSession(0);
  log_.bytes = size;
  if (sink_) {
    flushBatch();
  } else {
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
