/*
 * Turns a session's summary into the short texts a reader sees: the cells of its table row, the
 * labels and notes on doubts, joined logs and bounds, and the reason it was picked as failed. Row
 * texts go into a buffer the caller passes in, so its room can serve row after row, while the
 * notes return strings of their own. Longer texts are built from shorter ones, failedReason from
 * doubtLabel and that from numberList. The log is only read; the one state kept between calls is
 * the escaped message in FatalMessageText.
 */
#include "session_cells.h"

#include "gloss_table.h"
#include "log_time.h"
#include "session_select.h"
#include "text_escape.h"

#include <charconv>
#include <optional>

namespace mivolog {

namespace {

// No value when the text does not parse, so that an unreadable stamp cannot pass for a time at
// second 0.
std::optional<int64_t> secondsOf(std::string_view stamp) {
  const std::optional<WrittenTime> time = parseTime(stamp);
  if (!time)
    return std::nullopt;
  return time->seconds;
}

std::optional<int64_t> secondsOf(const LogStamp& stamp) {
  if (stamp.empty())
    return std::nullopt;
  return stamp.time().seconds;
}

} // namespace

void appendTook(std::string& out, const SessionSummary& session, const StampLookup& stampAt) {
  // Without a start there is nothing to subtract from, so even a known end gives "-".
  const std::optional<int64_t> start = secondsOf(session.start);
  if (!start) {
    out.push_back('-');
    return;
  }
  // An ended session is measured by its end stamp alone: when that is missing the cell is "-", and
  // the last timestamp is not tried in its place.
  if (session.ending != Ending::Unfinished) {
    const std::optional<int64_t> end = secondsOf(session.end);
    if (end)
      appendDuration(out, *end - *start);
    else
      out.push_back('-');
    return;
  }
  // Unfinished: at least until its last timestamp.
  std::optional<int64_t> last;
  // Seconds already kept need no lookup. Otherwise lastStampedLine is the byte offset that
  // SessionTracker::apply stored, with 0 read as none, and an empty stampAt leaves the time
  // unknown. A start at 100 and a last stamp at 165 give ">=1m05s".
  if (session.lastStampKnown)
    last = session.lastStampSeconds;
  else if (session.lastStampedLine != 0 && stampAt)
    last = secondsOf(stampAt(session.lastStampedLine));
  if (last)
    appendDuration(out.append(">="), *last - *start);
  else
    out.push_back('-');
}

std::string numberList(const std::vector<uint32_t>& numbers) {
  std::string out;
  for (uint32_t number : numbers)
    out.append(out.empty() ? "" : ", ").append(std::to_string(number));
  return out;
}

std::string_view FatalMessageText::shown(std::string_view message) {
  // raw_ starts out empty, so without valid_ a first message that is empty would count as already
  // escaped and return nothing instead of "fatal: ".
  if (!valid_ || message != raw_) {
    raw_.assign(message);
    shown_.assign("fatal: ");
    appendTerminalText(shown_, message);
    valid_ = true;
  }
  return shown_;
}

// How `session` ended, as the table's last column says it: in `out`, or
// for a fatal stop alone the text `fatalText` keeps.
std::string_view howItEnded(std::string& out, const LogSummary& log, const SessionSummary& session,
                            FatalMessageText& fatalText) {
  // Cleared before anything else because the buffer may still hold the text of an earlier row.
  out.clear();
  const bool overlaps = log.overlaps(session);
  switch (session.ending) {
  case Ending::Exited: {
    // Room for any 64-bit integer with its sign (20 characters), so to_chars cannot run out and
    // only its end pointer is used.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), session.status).ptr;
    out.append("status ").append(digits, end);
    break;
  }
  case Ending::Signal:
    out.append("ended by a signal (the log does not say which)");
    break;
  case Ending::Fatal: {
    const SessionExtra* extra = log.extraOf(session);
    const std::string_view shown =
        fatalText.shown(extra != nullptr ? std::string_view(extra->fatalMessage) : "");
    // Here the view points into fatalText and `out` stays empty, so use the result before asking
    // for another message. With overlaps the text is copied, since the kept one must stay free of
    // the suffix for the next session with the same message.
    if (!overlaps)
      return shown;
    out.append(shown);
    break;
  }
  case Ending::Unfinished:
    out.append("unfinished");
    break;
  }
  if (overlaps)
    out.append(", overlaps ").append(numberList(log.extraOf(session)->overlaps));
  return out;
}

// The line below a fatal stop's row that glosses its message; empty when
// the session did not stop so or no gloss knows the message.
std::string fatalGloss(const LogSummary& log, const SessionSummary& session) {
  const SessionExtra* extra = log.extraOf(session);
  // The ending is tested too, because an error record already stores its text in fatalMessage
  // before a diagnostic line makes the stop fatal.
  if (session.ending != Ending::Fatal || extra == nullptr)
    return {};
  const GlossRow* row = matchGloss(extra->fatalMessage, kFatal);
  return row != nullptr ? "    en: " + row->english + "\n" : std::string();
}

namespace {

std::string sessionsText(const std::vector<uint32_t>& sessions) {
  return (sessions.size() == 1 ? "session " : "sessions ") + numberList(sessions);
}

std::string linesText(const Doubt& doubt) {
  std::string out = doubt.lines.size() == 1 && doubt.moreLines == 0 ? "line " : "lines ";
  for (size_t i = 0; i < doubt.lines.size(); ++i)
    out.append(i == 0 ? "" : ", ").append(std::to_string(doubt.lines[i]));
  if (doubt.moreLines > 0)
    out.append(" and ").append(std::to_string(doubt.moreLines)).append(" more");
  return out;
}

} // namespace

std::string doubtLabel(const Doubt& doubt) {
  std::string out = doubtName(doubt.why);
  std::string where;
  if (!doubt.sessions.empty())
    where = sessionsText(doubt.sessions);
  if (!doubt.lines.empty())
    where.append(where.empty() ? "" : "; ").append(linesText(doubt));
  // The flag decides, not the value, so that another status of 0 is shown as well.
  if (doubt.hasOtherStatus)
    where.append(where.empty() ? "" : ": ").append("status " + std::to_string(doubt.otherStatus));
  if (!where.empty())
    out.append(" (").append(where).append(")");
  return out;
}

std::string doubtMeaning(const Doubt& doubt) {
  switch (doubt.why) {
  case DoubtWhy::Overlap:
    return "it ran at once with the other, both writing: lines either could have written are "
           "counted to none, and a record both could be at is read as the one's that started "
           "first, and what follows from that";
  case DoubtWhy::AfterUnfinished:
    return "the other had written nothing since this one started, and had not ended (its "
           "launcher killed, or only silent: the log cannot tell): lines either could have "
           "written are counted to none, and a closing block read as this one's may be the "
           "other's";
  case DoubtWhy::SilentOverlap:
    return "it had written nothing since the other started (its launcher killed, or only "
           "silent: the log cannot tell): lines counted to none, and a closing block read as "
           "the other's, may be its own";
  case DoubtWhy::Orphaned:
    return "lines in the launcher's forms after its end, where no launcher writes them (a "
           "second closing block, or another hand's): the reading shown takes the first, the "
           "other reading takes them";
  case DoubtWhy::Damage:
    return "lines of no kind the launcher writes inside it (damaged, cut or changed): what "
           "they held is not counted, the status may come from a later record, and its other "
           "reasons may rest on what the damage changed";
  // Leaves the switch for the return below, which also serves a value that is no enumerator.
  case DoubtWhy::Bound:
    break;
  }
  return "more sessions were open at once than the reader follows: it stopped following this "
         "one, and later lines may be its own";
}

std::string failedReason(const LogSummary& log, const SessionSummary& session) {
  if (readsFailed(session))
    return "failed";
  const std::vector<Doubt>& doubts = log.doubtsOf(session);
  std::string out = "may have failed";
  for (size_t i = 0; i < doubts.size(); ++i)
    out.append(i == 0 ? ": " : ", ").append(doubtLabel(doubts[i]));
  const SessionExtra* extra = log.extraOf(session);
  if (doubts.empty() && extra != nullptr && extra->unattributed.errorRecords > 0)
    out.append(": error records counted to none");
  else if (extra != nullptr && extra->endGuessed)
    out.append(", its closing block perhaps another's");
  return out;
}

std::string seamNote(const Seam& seam) {
  std::string out = "line " + std::to_string(seam.line) + " (session " +
                    std::to_string(seam.session) +
                    ") looks like the start of another log joined onto this one: the bundle or "
                    "log path changes there";
  // SessionTracker::checkSeam compares the clocks only when both starts were read, so a note
  // without these clauses does not prove that the clock ran on.
  if (seam.dateBack)
    out += ", the date goes back";
  if (seam.zoneChanged)
    out += ", the time zone changes";
  return out;
}

std::string boundsNote(const LogSummary& log) {
  std::string out;
  if (log.partsHandedOn > 0)
    out += "sessions overlap in a chain, with no moment when none was open: to keep its memory "
           "bounded, mivo-log read them in parts (" +
           std::to_string(log.partsHandedOn) +
           " times), so that --failed may miss a session only a session of another part makes "
           "fail";
  // The separator is made a std::string because two literals cannot be joined with +. It is left
  // out when this is the first clause.
  if (log.boundsReached > 0)
    out += std::string(out.empty() ? "" : "; ") + "more than 8 sessions were open at once (" +
           std::to_string(log.boundsReached) + " times): the oldest was given up (doubt: bound)";
  if (log.overlapsCut > 0)
    out += std::string(out.empty() ? "" : "; ") + "lists of overlapping sessions were cut at " +
           "256 (" + std::to_string(log.overlapsCut) + " left out)";
  return out;
}

const char* endingName(Ending ending) {
  switch (ending) {
  case Ending::Exited:
    return "exited";
  case Ending::Signal:
    return "signal";
  case Ending::Fatal:
    return "fatal";
  case Ending::Unfinished:
    break;
  }
  return "unfinished";
}

} // namespace mivolog
