// `mivo-log show N`: one session's lines as they stand in the log.
#pragma once

#include "log_reader.h"
#include "session_summary.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mivolog {

/// Hands the lines of `session` to `write`, each with a line feed, read
/// again from `file`: the lines it owns, and those that it or an
/// overlapping session could have written, each of these followed by a
/// note. With `english`, each launcher line is followed by its glosses.
/// Control bytes and bytes that are not UTF-8 are shown escaped (see
/// terminalLine), so that a log cannot drive the terminal, and a carriage
/// return just before a line feed is left out, as the relay leaves it out
/// (a log converted to CRLF line endings has one on each line); with `raw`,
/// the bytes go out as written. Returns a read failure's description, empty
/// when none.
std::string showSession(LogFile& file, LineSplitter& splitter, const LogSummary& log,
                        const SessionSummary& session, bool english, bool raw,
                        const std::function<void(std::string_view)>& write);

/// Whether session `number` shows a line that went to `owner` in a log
/// still being read, with the note that goes below it (see showSession). A
/// line given to one session on a guess is shown with a guess note.
bool followsLine(uint32_t number, const LineOwner& owner, std::string& note);

/// A line as showSession shows it: escaped and without a CR at its end
/// unless `raw`, a line feed, then its glosses with `english`.
std::string shownLine(std::string_view line, bool english, bool raw);

} // namespace mivolog
