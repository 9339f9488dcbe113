// What makes a session's reading uncertain, and where the log shows it: the
// doubt half of SessionTracker.
#include "session_tracker.h"

#include <algorithm>

namespace mivolog {

Doubt& SessionTracker::addDoubt(uint32_t number, DoubtWhy why, uint32_t other, uint64_t line) {
  SessionSummary& summary = summaryOf(number);
  summary.certain = false;
  std::vector<Doubt>& doubts = extraOf(summary).doubts;
  auto found = std::find_if(doubts.begin(), doubts.end(),
                            [why](const Doubt& doubt) { return doubt.why == why; });
  if (found == doubts.end()) {
    doubts.emplace_back();
    doubts.back().why = why;
    found = doubts.end() - 1;
  }
  Doubt& doubt = *found;
  if (other != 0 && other != number && doubt.sessions.size() < kMaxDoubtSessions) {
    const auto at = std::lower_bound(doubt.sessions.begin(), doubt.sessions.end(), other);
    if (at == doubt.sessions.end() || *at != other)
      doubt.sessions.insert(at, other);
  }
  if (line != 0 && (doubt.lines.empty() || doubt.lines.back() != line)) {
    if (doubt.lines.size() < Doubt::kMaxLines)
      doubt.lines.push_back(line);
    else
      ++doubt.moreLines;
  }
  return doubt;
}

bool SessionTracker::orphan(const LogLine& line, uint64_t offset, size_t size, bool afterDone) {
  // The newest session at or past its closing block, or stopped: no
  // launcher writes a record of its order after that.
  OpenSession* ended = nullptr;
  for (OpenSession& session : open_) {
    if (afterDone ? session.step == Step::Done || session.step == Step::Fatal
                  : session.step >= Step::ExitStatus)
      ended = &session;
  }
  if (ended == nullptr)
    return false;
  owner_ = LineOwner{};
  owner_.session = ended->number;
  owner_.orphaned = true;
  Doubt& doubt = addDoubt(ended->number, DoubtWhy::Orphaned, 0, log_.lines);
  const bool statusLine = line.kind == LineKind::ExitStatus ||
                          (line.kind == LineKind::Launcher && line.message == Message::ChildEnded);
  if (statusLine && !doubt.hasOtherStatus && line.hasNumber && line.number >= INT32_MIN &&
      line.number <= INT32_MAX) {
    doubt.hasOtherStatus = true;
    doubt.otherStatus = line.number == -1 ? 255 : static_cast<int32_t>(line.number);
  }
  SessionSummary& summary = *ended->summary;
  summary.endByte = std::max(summary.endByte, offset + size + 1);
  relayChoiceValid_ = false;
  return true;
}

void SessionTracker::checkSeam(OpenSession& session, std::string_view text, bool logPath) {
  std::string& last = logPath ? lastLogPath_ : lastCommand_;
  const bool changed = !last.empty() && text != last;
  last.assign(capped(text, kMaxMessageBytes));
  const uint32_t number = session.number;
  if (!changed || lastSeamSession_ == number)
    return;
  lastSeamSession_ = number;
  const LogStamp& start = session.summary->start;
  const LogStamp& before = session.previousStart;
  Seam seam;
  seam.line = session.headerLine;
  seam.session = number;
  if (!start.empty() && !before.empty()) {
    seam.dateBack = start.time().seconds < before.time().seconds;
    seam.zoneChanged = start.offsetMinutes() != before.offsetMinutes();
  }
  ++log_.seamCount;
  if (log_.seams.size() < LogSummary::kMaxSeams)
    log_.seams.push_back(seam);
  // Another bundle, and a clock that jumps: another log's sessions, after
  // which those of the first write nothing more. (A bundle moved, or run
  // from two places at once, keeps its clock.)
  if (!logPath && (seam.dateBack || seam.zoneChanged)) {
    for (size_t i = open_.size(); i-- > 0;) {
      if (open_[i].number != number)
        closeSession(i);
    }
  }
}

void SessionTracker::markDamage() {
  for (const OpenSession& session : open_)
    addDoubt(session.number, DoubtWhy::Damage, 0, log_.lines);
}

void SessionTracker::markDoubt(uint32_t number, uint32_t first, uint32_t last) {
  summaryOf(number).certain = false;
  SessionExtra& extra = extraOf(number);
  extra.doubtFirst = extra.doubtFirst == 0 ? first : std::min(extra.doubtFirst, first);
  extra.doubtLast = std::max(extra.doubtLast, last);
}

} // namespace mivolog
