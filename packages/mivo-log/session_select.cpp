#include "session_select.h"

namespace mivolog {

bool isFailed(const LogSummary& log, const SessionSummary& session) {
  if (session.ending != Ending::Exited || session.status != 0 || session.errorRecords > 0 ||
      session.sweepFailures > 0)
    return true;
  const SessionExtra* extra = log.extraOf(session);
  if (extra == nullptr)
    return false;
  if (extra->unattributed.errorRecords > 0)
    return true;
  for (uint32_t other : extra->overlaps) {
    const SessionSummary& peer = log.sessions[other - log.sessions.front().number];
    const SessionExtra* peerExtra = log.extraOf(peer);
    if (peerExtra != nullptr && peerExtra->unattributed.errorRecords > 0)
      return true;
  }
  return false;
}

std::vector<size_t> selectSessions(const LogSummary& log, const Options& options) {
  std::vector<size_t> chosen;
  for (size_t i = 0; i < log.sessions.size(); ++i) {
    const SessionSummary& session = log.sessions[i];
    if (options.failed && !isFailed(log, session))
      continue;
    if (options.since || options.until) {
      const std::optional<WrittenTime> start = parseTime(log.startText(session));
      if (!start || (options.since && !startsAfter(*start, *options.since)) ||
          (options.until && !startsBefore(*start, *options.until)))
        continue;
    }
    chosen.push_back(i);
  }
  if (options.last && chosen.size() > *options.last)
    chosen.erase(chosen.begin(), chosen.end() - static_cast<std::ptrdiff_t>(*options.last));
  return chosen;
}

} // namespace mivolog
