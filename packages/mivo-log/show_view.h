// `mivo-log show N`: one session's lines as they stand in the log.
#pragma once

#include "log_reader.h"
#include "session_summary.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mivolog {

/// How show writes a line.
struct ShowForm {
  bool english = false; ///< each launcher line followed by its glosses
  bool raw = false;     ///< the bytes as written
  bool json = false;    ///< one JSON object a line (see show_view_json.h)
};

/// Why a session shows a line: its own, or one that it or another could
/// have written.
struct LineMark {
  enum class Kind : uint8_t {
    Own,    ///< the session's own line
    Shared, ///< any of the sessions first to last wrote it: counted to none
    Guess,  ///< any of the sessions first to last wrote it: read as `taker`'s
    /// after the session's end, where no launcher writes it (a second
    /// closing block, or another hand's)
    Orphaned,
  };
  Kind kind = Kind::Own;
  uint32_t first = 0, last = 0, taker = 0;
};

/// Hands the lines of `session` to `write`, each with a line feed, read
/// again from `file`: the lines it owns, and those that it or an
/// overlapping session could have written, each of these followed by a
/// note. With `form.english`, each launcher line is followed by its
/// glosses. Control bytes and bytes that are not UTF-8 are shown escaped
/// (see terminalLine), so that a log cannot drive the terminal, and a
/// carriage return just before a line feed is left out, as the relay leaves
/// it out (a log converted to CRLF line endings has one on each line); with
/// `form.raw`, the bytes go out as written; with `form.json`, each line is
/// a JSON object (jsonOfLine) and empty lines are left out. Returns a read
/// failure's description, empty when none.
std::string showSession(LogFile& file, LineSplitter& splitter, const LogSummary& log,
                        const SessionSummary& session, const ShowForm& form,
                        const std::function<void(std::string_view)>& write);

/// What session `number` shows, in `form`, of a line that went to `owner`
/// in a log still being read (a line given to one session on a guess is
/// shown as a guess); empty when it shows nothing of it.
std::string followedLine(std::string_view line, uint32_t number, const LineOwner& owner,
                         const ShowForm& form);

} // namespace mivolog
