#include "session_cells.h"

#include "gloss_table.h"
#include "log_time.h"
#include "text_escape.h"

#include <charconv>
#include <optional>

namespace mivolog {

namespace {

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
  const std::optional<int64_t> start = secondsOf(session.start);
  if (!start) {
    out.push_back('-');
    return;
  }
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
  out.clear();
  const bool overlaps = log.overlaps(session);
  switch (session.ending) {
  case Ending::Exited: {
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
  if (session.ending != Ending::Fatal || extra == nullptr)
    return {};
  const GlossRow* row = matchGloss(extra->fatalMessage, kFatal);
  return row != nullptr ? "    en: " + row->english + "\n" : std::string();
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
