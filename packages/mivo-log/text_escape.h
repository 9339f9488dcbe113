// Log text made safe for JSON and for a terminal: the log holds whatever
// bytes the updater printed, valid UTF-8 or not.
#pragma once

#include <string>
#include <string_view>

namespace mivolog {

/// The length of the valid UTF-8 sequence at the start of `text` (1 to 4),
/// or 0 when it does not start with one: a stray continuation byte, an
/// overlong form, a surrogate, a code point past U+10FFFF, or a cut sequence.
size_t utf8SequenceLength(std::string_view text);

/// Appends `text` as a JSON string, quotes included: `"` and `\` escaped,
/// control characters as \n, \r, \t, \b, \f or \u00XX (the C1 controls,
/// U+0080 to U+009F, too), and every byte that is not part of valid UTF-8
/// replaced by U+FFFD, so that the result is valid JSON in UTF-8 whatever
/// the bytes, and shown in a terminal drives nothing.
void appendJsonString(std::string& out, std::string_view text);

/// `text` for a terminal: control characters (C0, DEL, and C1 as their two
/// UTF-8 bytes) and bytes that are not valid UTF-8 written as \xNN, the
/// characters that reorder a line or have no width (bidirectional
/// embeddings, overrides and isolates, zero-width spaces, joiners and marks,
/// U+FEFF) as \uXXXX, a backslash as \\. Nothing in a log can then move the
/// cursor, clear the screen, set the title, hide a line or make one text
/// look like another.
std::string terminalText(std::string_view text);
/// terminalText(text) added to `out`.
void appendTerminalText(std::string& out, std::string_view text);

/// The same for a whole line of the log, shown as a line: tabs are kept.
std::string terminalLine(std::string_view text);

/// How many bytes at the end of `text` may begin a UTF-8 sequence that is
/// cut short (0 to 3): what a piece of a longer text holds back for the next.
size_t cutSequenceBytes(std::string_view text);

} // namespace mivolog
