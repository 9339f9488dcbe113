/*
 * Decides which sessions of a log pass the filters. readsFailed judges the reading as it stands;
 * isFailed begins with it and then weighs the other readings that doubt leaves open, so it can
 * pick a session whose own counts show no failure. selectSessions tests each session in turn and
 * gives indices into log.sessions, which mean nothing for another batch.
 */
#include "session_select.h"

namespace mivolog {

bool readsFailed(const SessionSummary& session) {
  // The status matters only for an exited session; the other endings fail whatever it holds.
  return session.ending != Ending::Exited || session.status != 0 || session.errorRecords > 0 ||
         session.sweepFailures > 0;
}

bool isFailed(const LogSummary& log, const SessionSummary& session) {
  if (readsFailed(session))
    return true;
  const SessionExtra* extra = log.extraOf(session);
  if (extra == nullptr)
    return false;
  // An uncertain session may have written what the reading gave to another
  // of those it was confused with: either reading counts.
  if (!session.certain && extra->doubtFirst != 0) {
    // The index relies on numbers running without gaps: in a batch that starts at 40, session 43
    // is at index 3. Numbers outside the batch are passed over.
    for (uint32_t other = extra->doubtFirst; other <= extra->doubtLast; ++other) {
      if (other != session.number && other >= log.sessions.front().number &&
          other - log.sessions.front().number < log.sessions.size() &&
          readsFailed(log.sessions[other - log.sessions.front().number]))
        return true;
    }
  }
  if (extra->unattributed.errorRecords > 0 || extra->endGuessed)
    return true;
  // The other reading of lines after its end; and lines damaged inside it,
  // which may have said that it failed.
  for (const Doubt& doubt : extra->doubts) {
    if ((doubt.hasOtherStatus && doubt.otherStatus != 0) || doubt.why == DoubtWhy::Damage)
      return true;
  }
  for (uint32_t other : extra->overlaps) {
    if (other < log.sessions.front().number ||
        other - log.sessions.front().number >= log.sessions.size())
      continue; // handed on in an earlier batch
    const SessionSummary& peer = log.sessions[other - log.sessions.front().number];
    const SessionExtra* peerExtra = log.extraOf(peer);
    // A peer's own failure does not count here, only error records that could not be given to one
    // session.
    if (peerExtra != nullptr && peerExtra->unattributed.errorRecords > 0)
      return true;
  }
  return false;
}

std::vector<size_t> selectSessions(const LogSummary& log, const Options& options) {
  std::vector<size_t> chosen;
  selectSessions(log, options, chosen);
  return chosen;
}

void selectSessions(const LogSummary& log, const Options& options, std::vector<size_t>& chosen) {
  chosen.clear();
  for (size_t i = 0; i < log.sessions.size(); ++i) {
    const SessionSummary& session = log.sessions[i];
    if (options.failed && !isFailed(log, session))
      continue;
    if (options.certain && !session.certain)
      continue;
    if (options.since || options.until) {
      const std::optional<WrittenTime> start = session.start.empty()
                                                   ? parseTime(log.startText(session))
                                                   : std::optional(session.start.time());
      if (!start || (options.since && !startsAfter(*start, *options.since)) ||
          (options.until && !startsBefore(*start, *options.until)))
        continue;
    }
    chosen.push_back(i);
  }
  // Cut after the other filters, so that it counts sessions that passed them: of 10 chosen, 3
  // keeps the newest three and 0 keeps none.
  if (options.last && chosen.size() > *options.last)
    chosen.erase(chosen.begin(), chosen.end() - static_cast<std::ptrdiff_t>(*options.last));
}

} // namespace mivolog
