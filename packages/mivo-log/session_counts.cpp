// What each line adds to the summary of the session that takes it: the
// counting half of SessionTracker.
#include "session_tracker.h"

#include "sweep_notices.h"

#include <cstdint>
#include <string>

namespace mivolog {

namespace {

// `text` into `kept`, unless it is there already (the diagnostic line
// repeats the error record's message). Not inlined: the copy of a text of
// bounded size is then a call of memcpy, which is faster than the string
// instruction the compiler picks for it inline.
[[gnu::noinline]] void keepText(std::string& kept, std::string_view text) {
  if (kept != text)
    kept.assign(text);
}

} // namespace

void SessionTracker::apply(OpenSession& session, const LogLine& line, std::string_view text,
                           uint64_t offset) {
  SessionSummary& summary = *session.summary;
  if (!line.stamp.empty() && line.kind != LineKind::Diagnostic) {
    summary.lastStampedLine = offset;
    if (keepLastStamps_)
      session.lastStamp.keep(text);
  }
  switch (line.kind) {
  case LineKind::Stdout:
    ++summary.stdoutLines;
    break;
  case LineKind::Stderr:
    ++summary.stderrLines;
    break;
  case LineKind::StdoutError:
  case LineKind::StderrError:
    ++summary.errorRecords;
    break;
  case LineKind::EndTime:
    if (!summary.end.assign(line.stamp))
      extraOf(summary).endText = capped(line.stamp, kMaxStampBytes);
    break;
  case LineKind::ExitStatus:
    if (owner_.guessed)
      extraOf(summary).endGuessed = true;
    // The launcher writes an int; anything wider is damage, not a status.
    if (line.hasNumber && line.number >= INT32_MIN && line.number <= INT32_MAX) {
      summary.hasStatus = true;
      summary.ending = line.number == -1 ? Ending::Signal : Ending::Exited;
      summary.status = line.number == -1 ? 255 : static_cast<int32_t>(line.number);
    } else {
      addDoubt(session.number, DoubtWhy::Damage, 0, log_.lines);
    }
    break;
  case LineKind::Notices: {
    const Notices notices = readNotices(text);
    // A sweep after a closing block read on a guess may be the other's.
    if (!owner_.guessed) {
      summary.swept += notices.kills;
      summary.sweepFailures += notices.killFailures;
    }
    inStack_ = notices.endsInStack && notices.rest.empty();
    break;
  }
  case LineKind::Launcher:
    // The child's status again, after the closing block: it settles a
    // status line that damage made unreadable.
    if (line.message == Message::ChildEnded && line.hasNumber && line.number >= INT32_MIN &&
        line.number <= INT32_MAX) {
      const int32_t status = line.number == -1 ? 255 : static_cast<int32_t>(line.number);
      if (!summary.hasStatus) {
        summary.hasStatus = true;
        summary.ending = line.number == -1 ? Ending::Signal : Ending::Exited;
        summary.status = status;
      } else if (status != summary.status) {
        // The same status written twice, read two ways: one was changed.
        Doubt& doubt = addDoubt(session.number, DoubtWhy::Damage, 0, log_.lines);
        if (!doubt.hasOtherStatus) {
          doubt.hasOtherStatus = true;
          doubt.otherStatus = status;
        }
      }
    }
    // The record before a fatal stop: the session's end, if it stops.
    if (line.message == Message::Error || line.message == Message::FatalRecord)
      (void)summary.end.assign(line.stamp);
    // Its message stands as the fatal stop's until a diagnostic line says it.
    if (line.message == Message::Error)
      keepText(extraOf(summary).fatalMessage, capped(line.argument, kMaxMessageBytes));
    else if (line.message == Message::FatalRecord)
      keepText(extraOf(summary).fatalMessage, capped(line.body, kMaxMessageBytes));
    break;
  case LineKind::Diagnostic:
    keepText(extraOf(summary).fatalMessage, capped(line.body, kMaxMessageBytes));
    summary.ending = Ending::Fatal;
    break;
  default:
    break;
  }
}

} // namespace mivolog
