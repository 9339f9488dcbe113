// The views of a log's sessions: a table for people, JSON Lines for scripts.
#pragma once

#include "session_summary.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mivolog {

/// Gives the timestamp of the record at a byte offset of the log (for how
/// long an unfinished session ran); empty when it cannot.
using StampLookup = std::function<std::string(uint64_t)>;

/// Takes output text a piece at a time.
using TextWriter = std::function<void(std::string_view)>;

/// One line per chosen session (number, start as written, duration, line
/// counts, error records, swept processes, sweep failures, how it ended,
/// the overlap mark `*`, the doubt mark `?`), a note on lines that overlapping sessions could each
/// have written, then the totals of the chosen sessions.
void writeTable(const LogSummary& log, const std::vector<size_t>& chosen,
                const StampLookup& stampAt, const TextWriter& write);
std::string renderTable(const LogSummary& log, const std::vector<size_t>& chosen,
                        const StampLookup& stampAt);

/// One JSON object per chosen session, each on a line of its own.
void writeJsonLines(const LogSummary& log, const std::vector<size_t>& chosen,
                    const TextWriter& write);
std::string renderJsonLines(const LogSummary& log, const std::vector<size_t>& chosen);

/// "exited", "signal", "fatal" or "unfinished".
const char* endingName(Ending ending);

} // namespace mivolog
