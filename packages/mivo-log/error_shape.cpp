#include "error_shape.h"

#include "text_escape.h"

#include <algorithm>

namespace mivolog {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isWordByte(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether a whole word is a value rather than a name: "0x7ffd", "deadbeef42".
// A word of hexadecimal letters alone ("added", "face") is a name.
bool isHexValue(std::string_view word) {
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    word.remove_prefix(2);
  bool digit = false;
  for (char c : word) {
    if (!isHexDigit(c))
      return false;
    digit = digit || isDigit(c);
  }
  return digit || word.empty();
}

// Whether `text` starts with a UUID in its usual form, five groups of 8, 4,
// 4, 4 and 12 hexadecimal digits joined by '-', not followed by a word byte:
// a group may hold letters alone ("bffa"), which alone would read as a word.
bool startsWithUuid(std::string_view text) {
  constexpr size_t kLength = 36;
  if (text.size() < kLength || (text.size() > kLength && isWordByte(text[kLength])))
    return false;
  for (size_t i = 0; i < kLength; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !isHexDigit(text[i]))
      return false;
  }
  return true;
}

} // namespace

std::string errorShape(std::string_view text, size_t maxBytes) {
  std::string out;
  out.reserve(std::min(text.size(), maxBytes));
  size_t at = 0;
  while (at < text.size() && out.size() < maxBytes) {
    if (!isWordByte(text[at])) {
      out.push_back(text[at++]);
      continue;
    }
    if (startsWithUuid(text.substr(at))) {
      out.append("#-#-#-#-#");
      at += 36;
      continue;
    }
    size_t end = at;
    while (end < text.size() && isWordByte(text[end]))
      ++end;
    const std::string_view word = text.substr(at, end - at);
    if (isHexValue(word)) {
      out.push_back('#');
    } else {
      for (size_t i = 0; i < word.size();) {
        if (!isDigit(word[i])) {
          out.push_back(word[i++]);
          continue;
        }
        out.push_back('#');
        while (i < word.size() && isDigit(word[i]))
          ++i;
      }
    }
    at = end;
  }
  if (out.size() > maxBytes)
    out.resize(maxBytes);
  return out;
}

std::string cutText(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes)
    return std::string(text);
  // Back to the start of the sequence that the cut would split, if any.
  size_t cut = maxBytes;
  for (size_t back = 1; back <= 3 && back <= cut; ++back) {
    const size_t start = cut - back;
    const auto lead = static_cast<unsigned char>(text[start]);
    if ((lead & 0xc0) == 0x80)
      continue;
    if (lead >= 0xc0 && utf8SequenceLength(text.substr(start)) > back)
      cut = start;
    break;
  }
  return std::string(text.substr(0, cut)) + "…";
}

} // namespace mivolog
