// The launcher's message formats as text to fill and to match: %s, %v and %w
// stand for any text, %d for a decimal integer, %% for a percent sign.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivolog {

/// `format` with its first placeholders replaced by `args`, in order; the
/// placeholders left over, and every %%, stay as they are.
std::string fillFormat(std::string_view format, std::initializer_list<std::string_view> args);

/// Whether `text` is `format` filled with some arguments: %d takes an
/// optional minus sign and one or more digits, the other placeholders any
/// text, possibly empty. `captured`, when given, receives the arguments.
bool matchesFormat(std::string_view format, std::string_view text,
                   std::vector<std::string_view>* captured = nullptr);

/// A decimal integer as %d writes one: an optional minus sign and 1 to 18
/// digits, nothing else; none otherwise.
std::optional<int64_t> parseInteger(std::string_view text);

/// The number of bytes of `format` that are not placeholders: the more, the
/// more specific a match.
size_t literalBytes(std::string_view format);

constexpr bool isPlaceholderVerb(char verb) {
  return verb == 's' || verb == 'd' || verb == 'v' || verb == 'w';
}

/// `format` without the line feeds at its start and end.
constexpr std::string_view withoutLineFeeds(std::string_view format) {
  while (!format.empty() && format.front() == '\n')
    format.remove_prefix(1);
  while (!format.empty() && format.back() == '\n')
    format.remove_suffix(1);
  return format;
}

/// The literal text before the first placeholder, line feeds around it cut.
constexpr std::string_view formatHead(std::string_view format) {
  format = withoutLineFeeds(format);
  for (size_t at = 0; at + 1 < format.size(); ++at) {
    if (format[at] == '%' && isPlaceholderVerb(format[at + 1]))
      return format.substr(0, at);
  }
  return format;
}

/// The literal text after the last placeholder, line feeds around it cut.
constexpr std::string_view formatTail(std::string_view format) {
  format = withoutLineFeeds(format);
  size_t tail = 0;
  for (size_t at = 0; at + 1 < format.size(); ++at) {
    if (format[at] == '%' && isPlaceholderVerb(format[at + 1]))
      tail = at + 2;
  }
  return format.substr(tail);
}

} // namespace mivolog
