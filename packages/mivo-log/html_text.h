// Log text made safe for an HTML page: every byte of a log is shown as
// text, never read as markup.
#pragma once

#include <string>
#include <string_view>

namespace mivolog {

/// Appends `text`, which holds no control bytes or invalid UTF-8 (see
/// terminalText), with &, <, >, " and ' written as character references,
/// for an element's content or a quoted attribute's value, and each
/// character that sets the direction of the text around it (U+061C,
/// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) as \uXXXX.
void appendHtml(std::string& out, std::string_view text);

/// Appends log bytes as they can stand in a page: terminalText (control
/// bytes and bytes that are not UTF-8 as \xNN), then appendHtml.
void appendLogText(std::string& out, std::string_view text);

} // namespace mivolog
