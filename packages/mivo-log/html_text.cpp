#include "html_text.h"

#include "text_escape.h"

namespace mivolog {

namespace {

// The UTF-8 form of a character that reorders the text around it, or 0.
// In a page each one would turn a cell or a line of the log around (a
// reversed path, an error's words read backwards), so it is shown as its
// code point instead: terminalText doubles a backslash of the log, so that
// "\u202e" here is never the log's own text.
char32_t directionControlAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (text.size() - at >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C)
    return 0x061C; // arabic letter mark
  if (text.size() - at < 3 || byte(0) != 0xE2)
    return 0;
  const char32_t code = 0x2000 + ((byte(1) & 0x3F) << 6) + (byte(2) & 0x3F);
  if ((byte(1) & 0xC0) != 0x80 || (byte(2) & 0xC0) != 0x80)
    return 0;
  const bool marks = code == 0x200E || code == 0x200F;    // LRM, RLM
  const bool embeds = code >= 0x202A && code <= 0x202E;   // LRE, RLE, PDF, LRO, RLO
  const bool isolates = code >= 0x2066 && code <= 0x2069; // LRI, RLI, FSI, PDI
  return marks || embeds || isolates ? code : 0;
}

} // namespace

void appendHtml(std::string& out, std::string_view text) {
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    case '\xD8':
    case '\xE2':
      if (const char32_t control = directionControlAt(text, at)) {
        static const char* const kHex = "0123456789abcdef";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
          out.push_back(kHex[(control >> shift) & 0xF]);
        at += control == 0x061C ? 1 : 2;
        break;
      }
      out.push_back(c);
      break;
    default:
      out.push_back(c);
    }
  }
}

void appendLogText(std::string& out, std::string_view text) {
  appendHtml(out, terminalLine(text));
}

} // namespace mivolog
