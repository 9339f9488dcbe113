/*
 * Turns timestamps of one strict spelling into local seconds, an offset and a kind, and makes the
 * same text from them again. Reading checks the shape, then the digits, and leaves the calendar to
 * parseDate; writing splits the seconds into day and time of day and has civilFromDays find the
 * date. Each direction keeps two thread-local memos, one of the whole stamp and one of its date,
 * filled only from results already accepted or built, so a hit needs no second check.
 */
#include "log_stamp.h"

#include <cstring>
#include <optional>

namespace mivolog {

namespace {

// The date of `days` since 1970-01-01: the inverse of daysFromCivil.
void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Moves day 0 to 0000-03-01, so that a leap day ends its year. 1970-01-01 comes in as 0 and
  // becomes 719468: era 4, day 135080 of it, year 369, day 306 of that year, month index 10, which
  // is January 1970.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days so far, so that dividing by 365 cannot run ahead; the last term keeps
  // day 146096 in year 399.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shifted = (5 * dayOfYear + 2) / 153;
  day = static_cast<unsigned>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = static_cast<unsigned>(shifted < 10 ? shifted + 3 : shifted - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Rounds down for a positive divisor, so local second -1 falls in day -1 at second 86399, not in
// day 0.
int64_t floorDiv(int64_t value, int64_t divisor) {
  return value / divisor - (value % divisor < 0 ? 1 : 0);
}

} // namespace

namespace {

// Two digits at `at`, or -1.
int twoDigits(std::string_view text, size_t at) {
  // A character below '0' wraps to a huge unsigned value, so one comparison catches both sides.
  // The caller must make sure that `at + 1` is inside the text.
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
  // Comes before the shape checks, as equal bytes have passed them already. Equal sizes keep the
  // comparison inside both buffers.
  if (same.size != 0 && same.size == text.size() &&
      std::memcmp(same.text, text.data(), text.size()) == 0) {
    local_ = same.local;
    offsetMinutes_ = same.offsetMinutes;
    kind_ = same.kind;
    return true;
  }
  // The size tests stand first, so the fixed positions are read only in a text of 20 or 25
  // characters.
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
    const std::optional<int64_t> day = parseDate(text.substr(0, 10));
    if (!day)
      return false;
    std::memcpy(memo.text, text.data(), 10);
    memo.day = *day;
    memo.valid = true;
  }
  // Wall-clock seconds, with the offset not taken off: 17:05:40 adds 61540 to the start of its
  // day.
  local_ = memo.day * 86400 + hour * 3600 + minute * 60 + second;
  offsetMinutes_ = static_cast<int16_t>(minutes);
  // 'Z' and '+00:00' share offset 0; only the kind tells them apart when the stamp is written.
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
  // The instant has the offset taken off, the day does not: 00:30 at +08:00 is 16:30 UTC of the
  // day before, yet keeps its written date.
  return WrittenTime{local_ - int64_t{offsetMinutes_} * 60, floorDiv(local_, 86400)};
}

} // namespace mivolog
