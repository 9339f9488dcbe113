// Which sessions the filters choose.
#pragma once

#include "options.h"
#include "session_summary.h"

#include <vector>

namespace mivolog {

/// Whether the reading as it stands fails: not status 0, or an error
/// record or a sweep failure counted to it.
bool readsFailed(const SessionSummary& session);

/// Whether `session` did not end with status 0, or holds an error record or
/// a sweep failure; error records that it or a session it overlaps could
/// have written count too, and so does another reading of an uncertain
/// session: the failure of a session it may have been confused with, the
/// status of orphaned lines, lines damaged inside it.
bool isFailed(const LogSummary& log, const SessionSummary& session);

/// The indices of the sessions that --failed, --since, --until and --last
/// choose, oldest first. A session whose start cannot be read as a time is
/// left out by --since and --until.
std::vector<size_t> selectSessions(const LogSummary& log, const Options& options);
/// The same into `chosen`, whose room is kept from call to call.
void selectSessions(const LogSummary& log, const Options& options, std::vector<size_t>& chosen);

} // namespace mivolog
