/*
 * Turns written dates and times into day numbers and seconds counted from 1970-01-01, tests a
 * session's start against a filter's bound, and formats durations. Small readers consume the text
 * piece by piece through a shared position and refuse what does not fit; the date and time parsers
 * are built on them. A bound is tried as a date, then as a time with its offset, then as this
 * machine's wall time, and remembers whether it counts days or seconds.
 */
#include "log_time.h"

#include <charconv>
#include <ctime>
#include <string>

namespace mivolog {

namespace {

// Reads exactly `count` digits at `at`; advances it.
bool readDigits(std::string_view text, size_t& at, size_t count, int64_t& value) {
  // Checked before the loop, so that the indexing below stays inside the text. On failure `at`
  // stays put, though `value` may hold a part of the number.
  if (text.size() < at + count)
    return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool readChar(std::string_view text, size_t& at, char expected) {
  if (at >= text.size() || text[at] != expected)
    return false;
  ++at;
  return true;
}

bool isLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// "YYYY-MM-DD" at `at`; advances it.
std::optional<int64_t> readDate(std::string_view text, size_t& at) {
  int64_t year = 0, month = 0, day = 0;
  if (!readDigits(text, at, 4, year) || !readChar(text, at, '-') ||
      !readDigits(text, at, 2, month) || !readChar(text, at, '-') || !readDigits(text, at, 2, day))
    return std::nullopt;
  // The month is tested first because daysInMonth indexes its table with it.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<unsigned>(month)))
    return std::nullopt;
  return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// The moment at which this machine's clock (TZ) reads the wall time that
// `wall` gives as seconds since the epoch as if in UTC. A time that the clock
// skips or shows twice (a change to or from summer time) is taken as
// mktime takes it.
std::optional<int64_t> localSeconds(int64_t wall) {
  const auto utc = static_cast<std::time_t>(wall);
  std::tm fields{};
  if (::gmtime_r(&utc, &fields) == nullptr)
    return std::nullopt;
  // gmtime_r leaves 0 here, which mktime would read as standard time, an hour off for a summer
  // date; -1 lets it decide from the zone's rules.
  fields.tm_isdst = -1;
  const std::time_t local = std::mktime(&fields);
  if (local == static_cast<std::time_t>(-1) && wall != -1)
    return std::nullopt;
  return static_cast<int64_t>(local);
}

} // namespace

int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Counted in 400-year eras that start on 1 March, so that the leap day
  // comes last in each year.
  year -= month <= 2 ? 1 : 0;
  // Rounds down for negative years too: January of year 0 counts as year -1, which gives era -1
  // and year 399 of it.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // March is month 0 here, so January is 10 and 1 January gives (153 * 10 + 2) / 5 = 306.
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970-01-01: era 4, year 369, day 306 make 584388 + 135080 - 719468 = 0.
  return era * 146097 + dayOfEra - 719468;
}

std::optional<WrittenTime> parseTime(std::string_view text, bool* fraction) {
  size_t at = 0;
  const std::optional<int64_t> day = readDate(text, at);
  if (!day || at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' '))
    return std::nullopt;
  ++at;
  int64_t hour = 0, minute = 0, second = 0;
  // Second 60 passes as a leap second and counts as the first second of the next minute.
  if (!readDigits(text, at, 2, hour) || !readChar(text, at, ':') ||
      !readDigits(text, at, 2, minute) || !readChar(text, at, ':') ||
      !readDigits(text, at, 2, second) || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  bool nonZeroFraction = false;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const size_t first = at;
    // Only a digit other than 0 counts, so ".000" is no fraction.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
      nonZeroFraction = nonZeroFraction || text[at] != '0';
    if (at == first)
      return std::nullopt;
  }
  int64_t offset = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int64_t sign = text[at] == '-' ? -1 : 1;
    ++at;
    int64_t offsetHours = 0, offsetMinutes = 0;
    if (!readDigits(text, at, 2, offsetHours) || !readChar(text, at, ':') ||
        !readDigits(text, at, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
      return std::nullopt;
    offset = sign * (offsetHours * 60 + offsetMinutes);
  } else {
    return std::nullopt;
  }
  if (at != text.size())
    return std::nullopt;
  if (fraction)
    *fraction = nonZeroFraction;
  const int64_t local = *day * 86400 + hour * 3600 + minute * 60 + second;
  // 01:00 on 12 November at +08:00 is 17:00 UTC on the 11th, yet the day kept is the 12th, as
  // written.
  return WrittenTime{local - offset * 60, *day};
}

std::optional<int64_t> parseDate(std::string_view text) {
  size_t at = 0;
  std::optional<int64_t> day = readDate(text, at);
  // Text left after the date means failure, which lets parseBound go on to try a time.
  if (!day || at != text.size())
    return std::nullopt;
  return day;
}

std::optional<TimeBound> parseBound(std::string_view text, bool lower) {
  if (const std::optional<int64_t> day = parseDate(text))
    return TimeBound{true, *day};
  bool fraction = false;
  // With 17:05:40.5, a lower bound becomes second 41 and an upper one stays at 40.
  if (const std::optional<WrittenTime> time = parseTime(text, &fraction))
    return TimeBound{false, time->seconds + (fraction && lower ? 1 : 0)};
  // Without an offset: the time on this machine's clock, as journalctl takes it.
  const std::optional<WrittenTime> wall = parseTime(std::string(text) + "Z", &fraction);
  if (!wall)
    return std::nullopt;
  const std::optional<int64_t> seconds = localSeconds(wall->seconds);
  if (!seconds)
    return std::nullopt;
  return TimeBound{false, *seconds + (fraction && lower ? 1 : 0)};
}

bool startsAfter(const WrittenTime& start, const TimeBound& bound) {
  // A date bound compares the day as written in the log, whatever its offset; a time bound
  // compares moments. Both include the bound itself.
  return bound.isDate ? start.localDay >= bound.value : start.seconds >= bound.value;
}

bool startsBefore(const WrittenTime& start, const TimeBound& bound) {
  return bound.isDate ? start.localDay <= bound.value : start.seconds <= bound.value;
}

std::string formatDuration(int64_t seconds) {
  std::string out;
  appendDuration(out, seconds);
  return out;
}

void appendDuration(std::string& out, int64_t seconds) {
  if (seconds < 0) {
    out.push_back('-');
    seconds = -seconds;
  }
  // The larger unit, then the smaller one in two digits.
  auto put = [&out](int64_t large, char largeUnit, int64_t small, char smallUnit) {
    char text[32];
    // An int64_t takes at most 19 digits here, so the units and two digits added after it fit in
    // the buffer.
    char* end = std::to_chars(text, text + 24, large).ptr;
    *end++ = largeUnit;
    if (smallUnit != '\0') {
      *end++ = static_cast<char>('0' + small / 10);
      *end++ = static_cast<char>('0' + small % 10);
      *end++ = smallUnit;
    }
    out.append(text, end);
  };
  // What is below the smaller unit is dropped, not rounded: 7385 seconds give "2h03m", without the
  // last 5.
  if (seconds < 60)
    put(seconds, 's', 0, '\0');
  else if (seconds < 3600)
    put(seconds / 60, 'm', seconds % 60, 's');
  else if (seconds < 86400)
    put(seconds / 3600, 'h', seconds / 60 % 60, 'm');
  else
    put(seconds / 86400, 'd', seconds / 3600 % 24, 'h');
}

} // namespace mivolog
