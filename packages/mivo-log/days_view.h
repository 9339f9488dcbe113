// `mivo-log days`: the chosen sessions day by day, as a table for people or
// JSON Lines for scripts.
#pragma once

#include "day_counts.h"
#include "view_output.h"

namespace mivolog {

/// A row per day of `tally` (empty days too: a gap shows): the day, its
/// sessions, how they ended, the uncertain ones, the error texts and the
/// longest session; then the totals, with the sessions that have no day.
void writeDaysTable(const DayTally& tally, const TextWriter& write);

/// One JSON object per day: "day", "sessions", "ok", "failed", "signal",
/// "fatal", "unfinished", "uncertain", "error_texts", "longest_seconds"
/// (null when no session of the day ended).
void writeDaysJsonLines(const DayTally& tally, const TextWriter& write);

} // namespace mivolog
