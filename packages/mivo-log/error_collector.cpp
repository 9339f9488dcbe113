#include "error_collector.h"

#include "log_format.h"
#include "log_format_text.h"
#include "log_line.h"
#include "sweep_notices.h"

#include <algorithm>

namespace mivolog {

namespace {

namespace lf = logformat;

constexpr std::string_view kKillFailureHead = formatHead(lf::kKillFailureNotice);
constexpr std::string_view kStderrHead = lf::kStderrRecordHead;
constexpr std::string_view kStdoutErrorTag = "[STDOUT ERROR]";
constexpr std::string_view kStderrErrorTag = "[STDERR ERROR]";
static_assert(formatHead(lf::kStdoutErrorRecord).starts_with(kStdoutErrorTag));
static_assert(formatHead(lf::kStderrErrorRecord).starts_with(kStderrErrorTag));

} // namespace

ErrorCollector::ErrorCollector(const LogSummary& log, const std::vector<size_t>& chosen,
                               ErrorGroups& groups)
    : groups_(groups) {
  chosen_.reserve(chosen.size());
  for (size_t index : chosen)
    chosen_.push_back(log.sessions[index].number);
}

bool ErrorCollector::isChosen(uint32_t number) const {
  return std::binary_search(chosen_.begin(), chosen_.end(), number);
}

uint32_t ErrorCollector::chosenSession(const LineOwner& owner) const {
  if (owner.session == 0)
    return 0;
  if (!owner.shared)
    return isChosen(owner.session) ? owner.session : 0;
  // Any of [sharedFirst, session] could have written it: the newest chosen
  // of them counts it, once.
  const auto after = std::upper_bound(chosen_.begin(), chosen_.end(), owner.session);
  if (after == chosen_.begin() || *(after - 1) < owner.sharedFirst)
    return 0;
  return *(after - 1);
}

void ErrorCollector::takeNotices(std::string_view notices, uint32_t session) {
  forEachNotice(notices, [&](std::string_view notice) {
    if (session != 0 && notice.starts_with(kKillFailureHead))
      groups_.add(ErrorKind::KillFailure, notice, session, lastStamp_);
  });
}

void ErrorCollector::take(std::string_view line, const LineOwner& owner) {
  switch (relayedKind(line)) {
  case RelayedKind::Stdout:
    return; // nearly all lines: no error, and their times are not needed
  case RelayedKind::Stderr: {
    const std::string_view rest = line.substr(kStderrHead.size());
    const size_t colon = rest.find(lf::kRecordSeparator);
    if (colon == std::string_view::npos)
      return;
    LogStamp stamp;
    if (stamp.assign(rest.substr(0, colon)))
      lastStamp_ = stamp;
    if (const uint32_t session = chosenSession(owner))
      groups_.add(ErrorKind::Stderr, rest.substr(colon + lf::kRecordSeparator.size()), session,
                  stamp);
    return;
  }
  case RelayedKind::None:
    break;
  }
  const LogLine kind = classifyLine(line);
  if (!kind.stamp.empty() && kind.kind != LineKind::Diagnostic) {
    LogStamp stamp;
    if (stamp.assign(kind.stamp))
      lastStamp_ = stamp;
  }
  const uint32_t session = chosenSession(owner);
  switch (kind.kind) {
  case LineKind::StdoutError:
  case LineKind::StderrError:
    if (session != 0) {
      // The record less its time: which stream, and the error.
      text_.assign(kind.kind == LineKind::StdoutError ? kStdoutErrorTag : kStderrErrorTag);
      text_.append(" ").append(kind.body);
      groups_.add(ErrorKind::Error, text_, session, lastStamp_);
    }
    break;
  case LineKind::WaitFailure:
    if (session != 0) {
      if (line.ends_with('\r'))
        line.remove_suffix(1);
      groups_.add(ErrorKind::Error, line, session, lastStamp_);
    }
    break;
  case LineKind::Launcher:
    if (session != 0 && kind.message == Message::Error)
      groups_.add(ErrorKind::Error, kind.body, session, lastStamp_);
    break;
  case LineKind::Diagnostic:
    if (session != 0)
      groups_.add(ErrorKind::Fatal, kind.body, session, lastStamp_);
    break;
  case LineKind::Notices: {
    const Notices notices = readNotices(line);
    takeNotices(line.substr(0, line.size() - notices.rest.size()), session);
    // Another writer's line joined onto the notices, which have no line feed.
    if (!notices.rest.empty())
      take(notices.rest, owner);
    break;
  }
  case LineKind::Unknown:
    // A stack trace's frame, with the next notices joined onto it.
    if (const size_t at = nextNoticeStart(line, 0); at != std::string_view::npos)
      takeNotices(line.substr(at), session);
    break;
  default:
    break;
  }
}

} // namespace mivolog
