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

/// One row per group, most texts first: kind, count, sessions, first and
/// last time, and the example text (control bytes escaped); with `english`,
/// the glosses of a launcher's text below its row. Then a line on the texts
/// past the cap on groups, if any, and the totals over `sessionsChosen`.
void writeErrorTable(const ErrorGroups& groups, uint64_t sessionsChosen, bool english,
                     const TextWriter& write);

/// One JSON object per group, most texts first: kind, text, count,
/// sessions, first, last (null when not known). Texts past the cap on groups
/// are left out.
void writeErrorJsonLines(const ErrorGroups& groups, const TextWriter& write);

} // namespace mivolog
