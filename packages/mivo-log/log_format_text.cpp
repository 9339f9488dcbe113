/*
 * Formats are filled, matched and weighed by one reading of "%": before a placeholder verb it
 * stands for an argument, doubled for a percent sign, and otherwise for itself. Matching walks
 * format and text together and backtracks over the lengths a text placeholder could take, within a
 * budget of steps that the whole recursion shares. Captured arguments are views into the matched
 * text, so they must not outlive it.
 */
#include "log_format_text.h"

namespace mivolog {

namespace {

bool isPlaceholder(char verb) {
  return isPlaceholderVerb(verb);
}

// Matching is recursive on placeholders only; a format has a few of them, so
// the work is bounded by the text's length times a small factor. The budget
// keeps a hostile pair from taking long all the same.
bool matchFrom(std::string_view format, std::string_view text,
               std::vector<std::string_view>* captured, long& budget) {
  while (!format.empty()) {
    if (--budget < 0)
      return false;
    const char c = format.front();
    if (c != '%' || format.size() < 2) {
      if (text.empty() || text.front() != c)
        return false;
      format.remove_prefix(1);
      text.remove_prefix(1);
      continue;
    }
    const char verb = format[1];
    if (verb == '%') {
      if (text.empty() || text.front() != '%')
        return false;
      format.remove_prefix(2);
      text.remove_prefix(1);
      continue;
    }
    // Only the percent sign is used up here; the byte after it is matched as a literal in the next
    // round.
    if (!isPlaceholder(verb)) {
      if (text.empty() || text.front() != '%')
        return false;
      format.remove_prefix(1);
      text.remove_prefix(1);
      continue;
    }
    format.remove_prefix(2);
    const size_t mark = captured ? captured->size() : 0;
    if (verb == 'd') {
      // Starting at 1 after a minus sign lets `digits == first` reject a lone "-". The run of
      // digits is taken whole, with no shorter try.
      size_t digits = (!text.empty() && text.front() == '-') ? 1 : 0;
      const size_t first = digits;
      while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
      if (digits == first)
        return false;
      if (captured)
        captured->push_back(text.substr(0, digits));
      if (matchFrom(format, text.substr(digits), captured, budget))
        return true;
      if (captured)
        captured->resize(mark);
      return false;
    }
    // A text placeholder at the end takes all that is left, even nothing, without trying lengths.
    if (format.empty()) {
      if (captured)
        captured->push_back(text);
      return true;
    }
    // Any text: try the shortest first, at each place where the literal
    // that follows could begin.
    const char next = format.front() == '%' && format.size() > 1 && format[1] == '%' ? '%'
                      : format.front() == '%' && format.size() > 1 && isPlaceholder(format[1])
                          ? '\0'
                          : format.front();
    // When `next` is '\0', another placeholder follows and each length is tried. With "%s: %s" and
    // "a:b: c", the first colon gives "a", but then the space meets "b"; the search goes on from
    // 2, finds the colon at 3 and captures "a:b" and "c".
    for (size_t length = 0; length <= text.size(); ++length) {
      if (next != '\0') {
        const size_t at = text.find(next, length);
        if (at == std::string_view::npos)
          return false;
        length = at;
      }
      if (captured)
        captured->push_back(text.substr(0, length));
      if (matchFrom(format, text.substr(length), captured, budget))
        return true;
      if (captured)
        captured->resize(mark);
      if (--budget < 0)
        return false;
    }
    return false;
  }
  return text.empty();
}

} // namespace

std::optional<int64_t> parseInteger(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative)
    text.remove_prefix(1);
  // Eighteen digits stay below 10^18 and int64_t reaches about 9.2 * 10^18, so the sum below
  // cannot overflow.
  if (text.empty() || text.size() > 18)
    return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::string fillFormat(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  const std::string_view* arg = args.begin();
  for (size_t at = 0; at < format.size(); ++at) {
    const char c = format[at];
    if (c == '%' && at + 1 < format.size()) {
      const char verb = format[at + 1];
      if (verb == '%') {
        // Kept doubled because the result is still a format: "%s: %d%%" filled with "a" gives "a:
        // %d%%".
        out.append("%%");
        ++at;
        continue;
      }
      if (isPlaceholder(verb) && arg != args.end()) {
        out.append(*arg++);
        ++at;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

bool matchesFormat(std::string_view format, std::string_view text,
                   std::vector<std::string_view>* captured) {
  // A text of 100 bytes and a format of 20 get 64 * 120 + 1024 = 8704 steps; running out counts as
  // no match. After a failed match `captured` is empty.
  long budget = 64 * static_cast<long>(text.size() + format.size()) + 1024;
  if (captured)
    captured->clear();
  return matchFrom(format, text, captured, budget);
}

size_t literalBytes(std::string_view format) {
  size_t count = 0;
  for (size_t at = 0; at < format.size(); ++at) {
    if (format[at] == '%' && at + 1 < format.size() &&
        (isPlaceholder(format[at + 1]) || format[at + 1] == '%')) {
      // "%d%% of %s" counts 5: one for "%%" and four for " of ".
      count += format[at + 1] == '%' ? 1 : 0;
      ++at;
      continue;
    }
    ++count;
  }
  return count;
}

} // namespace mivolog
