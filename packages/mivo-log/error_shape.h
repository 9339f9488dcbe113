// The shape of an error text: what stays when the numbers, addresses and
// hexadecimal values that differ from one occurrence to the next are taken
// out, so that texts of one cause can be counted together.
#pragma once

#include <string>
#include <string_view>

namespace mivolog {

/// `text` with each variable part replaced by '#', cut after `maxBytes`
/// bytes of the result. A UUID (8-4-4-4-12 hexadecimal digits, of either
/// case) becomes "#-#-#-#-#", whatever its digits. A word (a run of ASCII letters and digits) that
/// is "0x" and hexadecimal digits, or only hexadecimal digits (of either case) with at least one
/// decimal digit among them (an address, a hash, a UUID's part), becomes one
/// '#'; in any other word each run of decimal digits does. Everything else
/// stays, byte for byte.
std::string errorShape(std::string_view text, size_t maxBytes);

/// `text` cut to at most `maxBytes` bytes, not inside a UTF-8 sequence,
/// with "…" added when it was cut.
std::string cutText(std::string_view text, size_t maxBytes);

} // namespace mivolog
