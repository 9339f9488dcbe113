// `mivo-log errors`: the error texts of the chosen sessions, grouped by kind
// and shape, as a table for people or JSON Lines for scripts.
#pragma once

#include "error_groups.h"
#include "view_output.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mivolog {

struct GlossRow;

/// The glosses of a group's example `text` of `kind` (none for the
/// updater's own texts).
std::vector<const GlossRow*> glossesOfError(ErrorKind kind, const std::string& text);

/// One row per group, most texts first: kind, count, files (in how many
/// logs; only when the groups count them), sessions (how many), numbers
/// (the first three sessions, "…" after them when there are more; with
/// several logs each as FILE:N), first and last time, and the example text
/// (control bytes escaped); with `english`, the glosses of a launcher's
/// text below its row. Then a line on the texts past the cap on groups, if
/// any, and the totals: the sessions that wrote error texts, of the
/// `sessionsChosen`.
void writeErrorTable(const ErrorGroups& groups, uint64_t sessionsChosen, bool english,
                     const TextWriter& write);

/// One JSON object per group, most texts first: kind, text, count, files
/// (only when the groups count them), sessions (how many), session_numbers
/// (all of them, ascending; with several logs, one {"file":…,"numbers":[…]}
/// per log instead, in the logs' order; and "session_numbers_cut": true
/// when some were not kept, see SessionNumbers), first, last (null when not
/// known). Texts past the cap on groups
/// are left out.
void writeErrorJsonLines(const ErrorGroups& groups, const TextWriter& write);

} // namespace mivolog
