#include "log_time.h"

#include <charconv>
#include <cstring>

namespace mivolog {

namespace {

// Reads exactly `count` digits at `at`; advances it.
bool readDigits(std::string_view text, size_t& at, size_t count, int64_t& value) {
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
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<unsigned>(month)))
    return std::nullopt;
  return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

} // namespace

int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Counted in 400-year eras that start on 1 March, so that the leap day
  // comes last in each year.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::optional<WrittenTime> parseTime(std::string_view text, bool* fraction) {
  size_t at = 0;
  const std::optional<int64_t> day = readDate(text, at);
  if (!day || at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' '))
    return std::nullopt;
  ++at;
  int64_t hour = 0, minute = 0, second = 0;
  if (!readDigits(text, at, 2, hour) || !readChar(text, at, ':') ||
      !readDigits(text, at, 2, minute) || !readChar(text, at, ':') ||
      !readDigits(text, at, 2, second) || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  bool nonZeroFraction = false;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const size_t first = at;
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
  return WrittenTime{local - offset * 60, *day};
}

std::optional<int64_t> parseDate(std::string_view text) {
  size_t at = 0;
  std::optional<int64_t> day = readDate(text, at);
  if (!day || at != text.size())
    return std::nullopt;
  return day;
}

std::optional<TimeBound> parseBound(std::string_view text, bool lower) {
  if (const std::optional<int64_t> day = parseDate(text))
    return TimeBound{true, *day};
  bool fraction = false;
  const std::optional<WrittenTime> time = parseTime(text, &fraction);
  if (!time)
    return std::nullopt;
  return TimeBound{false, time->seconds + (fraction && lower ? 1 : 0)};
}

bool startsAfter(const WrittenTime& start, const TimeBound& bound) {
  return bound.isDate ? start.localDay >= bound.value : start.seconds >= bound.value;
}

bool startsBefore(const WrittenTime& start, const TimeBound& bound) {
  return bound.isDate ? start.localDay <= bound.value : start.seconds <= bound.value;
}

namespace {

// The date of `days` since 1970-01-01: the inverse of daysFromCivil.
void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shifted = (5 * dayOfYear + 2) / 153;
  day = static_cast<unsigned>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = static_cast<unsigned>(shifted < 10 ? shifted + 3 : shifted - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

int64_t floorDiv(int64_t value, int64_t divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

} // namespace

namespace {

// Two digits at `at`, or -1.
int twoDigits(std::string_view text, size_t at) {
  const unsigned tens = static_cast<unsigned char>(text[at]) - '0';
  const unsigned ones = static_cast<unsigned char>(text[at + 1]) - '0';
  return tens > 9 || ones > 9 ? -1 : static_cast<int>(tens * 10 + ones);
}

// The day number of the last date read, per thread: consecutive stamps of a
// log nearly always share their date, and its calendar arithmetic is the
// costliest part of reading one.
struct DateMemo {
  char text[10] = {};
  int64_t day = 0;
  bool valid = false;
};
thread_local DateMemo lastDateRead;

// The date text of the last day written, for the same reason.
struct DayTextMemo {
  int64_t day = 0;
  char text[10] = {};
  bool valid = false;
};
thread_local DayTextMemo lastDateWritten;

// The last stamp read, and the last written: a log's records come many to
// the second.
struct StampMemo {
  char text[25] = {};
  size_t size = 0;
  int64_t local = 0;
  int16_t offsetMinutes = 0;
  uint8_t kind = 0;
};
thread_local StampMemo lastStampRead;
thread_local StampMemo lastStampWritten;

} // namespace

bool LogStamp::assign(std::string_view text) {
  kind_ = kNone;
  // Only the launcher's own spelling, which text() makes again: "T", whole
  // seconds below 60, "Z" or a signed offset that is not "-00:00".
  const bool utc = text.size() == 20 && text[19] == 'Z';
  const bool offset = text.size() == 25 && (text[19] == '+' || text[19] == '-');
  StampMemo& same = lastStampRead;
  if (same.size == text.size() && std::memcmp(same.text, text.data(), text.size()) == 0) {
    local_ = same.local;
    offsetMinutes_ = same.offsetMinutes;
    kind_ = same.kind;
    return true;
  }
  if ((!utc && !offset) || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':')
    return false;
  const int hour = twoDigits(text, 11), minute = twoDigits(text, 14), second = twoDigits(text, 17);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return false;
  int64_t minutes = 0;
  if (offset) {
    const int hours = twoDigits(text, 20), rest = twoDigits(text, 23);
    if (text[22] != ':' || hours < 0 || hours > 23 || rest < 0 || rest > 59 ||
        (hours == 0 && rest == 0 && text[19] == '-'))
      return false;
    minutes = (text[19] == '-' ? -1 : 1) * (hours * 60 + rest);
  }
  DateMemo& memo = lastDateRead;
  if (!memo.valid || std::memcmp(memo.text, text.data(), 10) != 0) {
    size_t at = 0;
    const std::optional<int64_t> day = readDate(text, at);
    if (!day)
      return false;
    std::memcpy(memo.text, text.data(), 10);
    memo.day = *day;
    memo.valid = true;
  }
  local_ = memo.day * 86400 + hour * 3600 + minute * 60 + second;
  offsetMinutes_ = static_cast<int16_t>(minutes);
  kind_ = utc ? kUtc : kOffset;
  std::memcpy(same.text, text.data(), text.size());
  same.size = text.size();
  same.local = local_;
  same.offsetMinutes = offsetMinutes_;
  same.kind = kind_;
  return true;
}

std::string LogStamp::text() const {
  std::string out;
  appendText(out);
  return out;
}

void LogStamp::appendText(std::string& out) const {
  if (kind_ == kNone)
    return;
  StampMemo& same = lastStampWritten;
  if (same.size != 0 && same.local == local_ && same.offsetMinutes == offsetMinutes_ &&
      same.kind == kind_) {
    out.append(same.text, same.size);
    return;
  }
  const int64_t days = floorDiv(local_, 86400);
  const int64_t second = local_ - days * 86400;
  DayTextMemo& memo = lastDateWritten;
  auto put = [](char* at, int64_t value, size_t digits) {
    for (size_t i = digits; i-- > 0; value /= 10)
      at[i] = static_cast<char>('0' + value % 10);
  };
  if (!memo.valid || memo.day != days) {
    int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    std::memcpy(memo.text, "0000-00-00", 10);
    put(memo.text, year, 4);
    put(memo.text + 5, month, 2);
    put(memo.text + 8, day, 2);
    memo.day = days;
    memo.valid = true;
  }
  char text[25];
  std::memcpy(text, memo.text, 10);
  std::memcpy(text + 10, "T00:00:00+00:00", 15);
  put(text + 11, second / 3600, 2);
  put(text + 14, second / 60 % 60, 2);
  put(text + 17, second % 60, 2);
  size_t size = 25;
  if (kind_ == kUtc) {
    text[19] = 'Z';
    size = 20;
  } else {
    const int offset = offsetMinutes_ < 0 ? -offsetMinutes_ : offsetMinutes_;
    if (offsetMinutes_ < 0)
      text[19] = '-';
    put(text + 20, offset / 60, 2);
    put(text + 23, offset % 60, 2);
  }
  out.append(text, size);
  std::memcpy(same.text, text, size);
  same.size = size;
  same.local = local_;
  same.offsetMinutes = offsetMinutes_;
  same.kind = kind_;
}

WrittenTime LogStamp::time() const {
  return WrittenTime{local_ - int64_t{offsetMinutes_} * 60, floorDiv(local_, 86400)};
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
    char* end = std::to_chars(text, text + 24, large).ptr;
    *end++ = largeUnit;
    if (smallUnit != '\0') {
      *end++ = static_cast<char>('0' + small / 10);
      *end++ = static_cast<char>('0' + small % 10);
      *end++ = smallUnit;
    }
    out.append(text, end);
  };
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
