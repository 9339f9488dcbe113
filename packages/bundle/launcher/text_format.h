// Fills the launcher's message formats: each of %s, %d, %v and %w takes the
// next argument in its plain textual form (an Error by its description);
// %% is a literal percent sign.
#pragma once

#include "result.h"

#include <concepts>
#include <string>
#include <string_view>

namespace launcher {

inline void appendText(std::string& out, std::string_view text) {
  out.append(text);
}
inline void appendText(std::string& out, const char* text) {
  out.append(text);
}
inline void appendText(std::string& out, const std::string& text) {
  out.append(text);
}
inline void appendText(std::string& out, const Error& error) {
  out.append(error.description);
}
template <std::integral T> void appendText(std::string& out, T number) {
  out.append(std::to_string(number));
}

/// Text from outside the launcher (a path, a process name, an error
/// description that holds either) as a record carries it: see escaped().
struct EscapedText {
  std::string_view text;
};

/// `text` to be written with each control byte (below 0x20, and 0x7f) as
/// \xNN, two lower-case hex digits: a line feed in a folder's name then
/// cannot end a record and start a forged one. Every other byte, a
/// backslash included, stays as it is.
inline EscapedText escaped(std::string_view text) {
  return {text};
}
inline EscapedText escaped(const Error& error) {
  return {error.description};
}

inline void appendText(std::string& out, EscapedText escapedText) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const char c : escapedText.text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      out.push_back(c);
      continue;
    }
    const char code[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
    out.append(code, sizeof code);
  }
}

namespace detail {

/// Copies `format` up to and including its next placeholder's position;
/// returns false when there is none left.
inline bool copyToNextPlaceholder(std::string& out, std::string_view& format) {
  while (!format.empty()) {
    const size_t percent = format.find('%');
    if (percent == std::string_view::npos || percent + 1 == format.size()) {
      out.append(format);
      format = {};
      return false;
    }
    out.append(format.substr(0, percent));
    const char verb = format[percent + 1];
    format.remove_prefix(percent + 2);
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    return true;
  }
  return false;
}

} // namespace detail

/// Appends `format` filled with `args` to `out`.
template <typename... Args>
void appendFormatted(std::string& out, std::string_view format, const Args&... args) {
  (
      [&] {
        if (detail::copyToNextPlaceholder(out, format))
          appendText(out, args);
      }(),
      ...);
  while (detail::copyToNextPlaceholder(out, format)) {
  }
}

/// Whether `format` is `head`, a placeholder, `separator`, a placeholder and
/// `end`: a record that a writer may build from those pieces instead.
constexpr bool hasRecordShape(std::string_view format, std::string_view head,
                              std::string_view separator, std::string_view end) {
  for (std::string_view literal : {head, separator}) {
    if (!format.starts_with(literal))
      return false;
    format.remove_prefix(literal.size());
    if (format.size() < 2 || format[0] != '%' || format[1] == '%')
      return false;
    format.remove_prefix(2);
  }
  return format == end;
}

template <typename... Args> std::string formatText(std::string_view format, const Args&... args) {
  std::string out;
  appendFormatted(out, format, args...);
  return out;
}

} // namespace launcher
