#include "text_escape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace mivolog {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool isContinuation(unsigned char byte) {
  return (byte & 0xc0) == 0x80;
}

void appendHexEscape(std::string& out, std::string_view prefix, unsigned char byte) {
  out.append(prefix);
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 15]);
}

// Whether the valid UTF-8 sequence of `length` bytes at `bytes` is a C1
// control, U+0080 to U+009F (some terminals take U+009B as CSI).
bool isC1Control(const unsigned char* bytes, size_t length) {
  return length == 2 && bytes[0] == 0xc2 && bytes[1] < 0xa0;
}

// Whether the valid UTF-8 sequence of `length` bytes at `bytes` is a
// character that a terminal does not show but that changes how it shows the
// rest: the bidirectional embeddings, overrides and isolates (U+202A to
// U+202E, U+2066 to U+2069), which reorder a line, and the marks and
// characters of no width (U+061C, U+180E, U+200B to U+200F, U+2060 to
// U+2064, U+FEFF), which hide a difference between two texts.
bool isHiddenFormat(const unsigned char* bytes, size_t length) {
  if (length == 2)
    return bytes[0] == 0xd8 && bytes[1] == 0x9c;
  if (length != 3)
    return false;
  const unsigned char lead = bytes[0], second = bytes[1], third = bytes[2];
  if (lead == 0xe2 && second == 0x80)
    return (third >= 0x8b && third <= 0x8f) || (third >= 0xaa && third <= 0xae);
  if (lead == 0xe2 && second == 0x81)
    return (third >= 0xa0 && third <= 0xa4) || (third >= 0xa6 && third <= 0xa9);
  return (lead == 0xe1 && second == 0xa0 && third == 0x8e) ||
         (lead == 0xef && second == 0xbb && third == 0xbf);
}

// The leading bytes of the sequences that isC1Control or isHiddenFormat
// may take.
constexpr std::array<bool, 256> kMayHide = [] {
  std::array<bool, 256> leads{};
  for (const unsigned char lead : {0xc2, 0xd8, 0xe1, 0xe2, 0xef})
    leads[lead] = true;
  return leads;
}();

// The code point of the valid UTF-8 sequence of 2 or 3 bytes at `bytes`.
uint32_t codePointOf(const unsigned char* bytes, size_t length) {
  if (length == 2)
    return (uint32_t{bytes[0] & 0x1fu} << 6) | (bytes[1] & 0x3fu);
  return (uint32_t{bytes[0] & 0x0fu} << 12) | (uint32_t{bytes[1] & 0x3fu} << 6) |
         (bytes[2] & 0x3fu);
}

// "\u" and the four hexadecimal digits of `codePoint` (below U+10000).
void appendCodePointEscape(std::string& out, uint32_t codePoint) {
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4)
    out.push_back(kHex[(codePoint >> shift) & 15]);
}

} // namespace

size_t utf8SequenceLength(std::string_view text) {
  if (text.empty())
    return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80)
    return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xbf; // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0)
      low = 0xa0; // no overlong forms
    if (lead == 0xed)
      high = 0x9f; // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0)
      low = 0x90;
    if (lead == 0xf4)
      high = 0x8f; // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high)
    return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!isContinuation(byte(i)))
      return 0;
  }
  return length;
}

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      const size_t length = utf8SequenceLength(text.substr(at));
      if (length == 0) {
        out.append("\xef\xbf\xbd"); // U+FFFD REPLACEMENT CHARACTER
        ++at;
      } else if (isC1Control(reinterpret_cast<const unsigned char*>(text.data() + at), length)) {
        // Valid JSON raw, but a terminal that shows the JSON takes U+009B as CSI.
        appendHexEscape(out, "\\u00", static_cast<unsigned char>(text[at + 1]));
        at += length;
      } else {
        out.append(text.substr(at, length));
        at += length;
      }
      continue;
    }
    ++at;
    switch (c) {
    case '"':
      out.append("\\\"");
      break;
    case '\\':
      out.append("\\\\");
      break;
    case '\n':
      out.append("\\n");
      break;
    case '\r':
      out.append("\\r");
      break;
    case '\t':
      out.append("\\t");
      break;
    case '\b':
      out.append("\\b");
      break;
    case '\f':
      out.append("\\f");
      break;
    default:
      if (c < 0x20)
        appendHexEscape(out, "\\u00", c);
      else
        out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

namespace {

// The bytes at the start of `text` that a terminal shows as they are:
// printable ASCII but the backslash, and UTF-8 sequences that are neither C1
// controls nor hidden formatting characters.
size_t plainBytes(std::string_view text, bool keepTabs) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t at = 0;
  while (at < size) {
    // Eight printable ASCII bytes at a time: no high bit, none below 0x20,
    // none of DEL or the backslash (each found as a zero byte after a xor).
    if (at + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
      const auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
      if ((word & kHighs) == 0 &&
          (hasZero(word & 0x6060606060606060u) | hasZero(word ^ (0x7fu * kOnes)) |
           hasZero(word ^ (0x5cu * kOnes))) == 0) {
        at += 8;
        continue;
      }
    }
    const unsigned char c = bytes[at];
    if (c < 0x80) {
      if ((c < 0x20 && !(c == '\t' && keepTabs)) || c == 0x7f || c == '\\')
        return at;
      ++at;
      continue;
    }
    const size_t length = utf8SequenceLength(text.substr(at));
    // Only a few leading bytes begin a control or a hidden character: the
    // rest (CJK text, say) pass with one look at a table.
    if (length == 0 ||
        (kMayHide[c] && (isC1Control(bytes + at, length) || isHiddenFormat(bytes + at, length))))
      return at;
    at += length;
  }
  return at;
}

void appendForTerminal(std::string& out, std::string_view text, bool keepTabs) {
  size_t at = 0;
  while (at < text.size()) {
    // Runs that need nothing go out whole; most text is one such run.
    const size_t plain = plainBytes(text.substr(at), keepTabs);
    out.append(text.substr(at, plain));
    at += plain;
    if (at == text.size())
      break;
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\\') {
      out.append("\\\\");
      ++at;
    } else if (c < 0x80) {
      appendHexEscape(out, "\\x", c);
      ++at;
    } else if (const size_t sequence = utf8SequenceLength(text.substr(at));
               isHiddenFormat(reinterpret_cast<const unsigned char*>(text.data() + at), sequence)) {
      appendCodePointEscape(
          out, codePointOf(reinterpret_cast<const unsigned char*>(text.data() + at), sequence));
      at += sequence;
    } else {
      // Not UTF-8, or a C1 control: each of its bytes escaped.
      const size_t length = std::max<size_t>(utf8SequenceLength(text.substr(at)), 1);
      for (size_t i = 0; i < length; ++i)
        appendHexEscape(out, "\\x", static_cast<unsigned char>(text[at + i]));
      at += length;
    }
  }
}

std::string escapeForTerminal(std::string_view text, bool keepTabs) {
  if (plainBytes(text, keepTabs) == text.size())
    return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  appendForTerminal(out, text, keepTabs);
  return out;
}

} // namespace

void appendTerminalText(std::string& out, std::string_view text) {
  appendForTerminal(out, text, false);
}

std::string terminalText(std::string_view text) {
  return escapeForTerminal(text, false);
}

std::string terminalLine(std::string_view text) {
  return escapeForTerminal(text, true);
}

size_t cutSequenceBytes(std::string_view text) {
  // Held back whole, bytes that do not make a sequence after all are
  // escaped the same with the next piece as without it.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto lead = static_cast<unsigned char>(text[text.size() - back]);
    if (isContinuation(lead))
      continue;
    if (lead < 0xc2 || lead > 0xf4)
      return 0; // no sequence begins so
    const size_t needed = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    return needed > back ? back : 0;
  }
  return 0;
}

} // namespace mivolog
