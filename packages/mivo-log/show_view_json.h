// show --json: a session's lines as JSON Lines, for scripts.
#pragma once

#include "show_view.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mivolog {

/// The JSON object of a line of session `number`, with a line feed:
///   session  the session shown;
///   kind     the line's kind: "header", "launcher", "stdout", "stderr",
///            "stdout-error", "stderr-error", "wait-failure", "output-start",
///            "output-end", "end-time", "exit-status", "session-end",
///            "notices", "diagnostic", "empty" or "unknown";
///   stream   "stdout" or "stderr" for what the updater wrote or failed to,
///            else null;
///   time     the record's time as written, null when it has none;
///   text     the updater's line of a stdout or stderr record, the message
///            of a launcher record, error or diagnostic line, else the whole
///            line; without the CR before the line feed;
///   owner    "own", "shared" (any of `sessions` wrote it: counted to none),
///            "guess" (any of `sessions` wrote it) or "orphaned" (after the
///            session's end, where no launcher writes it);
///   sessions [first, last], with shared and guess only;
///   read_as  with guess, the session it was read as written by;
///   bytes    and "cut": true, when the line is longer (`size` bytes) than
///            the reader keeps (`line`, its head).
std::string jsonOfLine(std::string_view line, size_t size, uint32_t number, const LineMark& mark);

} // namespace mivolog
