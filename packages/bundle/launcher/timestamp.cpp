/*
 * Turns seconds since the epoch into local time text, for log records and for diagnostic lines.
 * Both forms go through localTime(), so they follow the process's time zone, and TimestampClock
 * keeps the last text to format at most once for a run of calls within the same second.
 */
#include "timestamp.h"

#include "log_format.h"

#include <cstdio>
#include <cstdlib>

namespace launcher {

namespace {

std::tm localTime(std::time_t seconds) {
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

} // namespace

std::string formatTimestamp(std::time_t seconds) {
  char text[kMaxTimestampBytes];
  return std::string(text, formatTimestampInto(seconds, text));
}

size_t formatTimestampInto(std::time_t seconds, char (&text)[kMaxTimestampBytes]) {
  const std::tm local = localTime(seconds);
  int length =
      std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // The offset is written in whole minutes, its seconds cut off; an offset
  // of less than a minute is zero and so "Z", never "+00:00" or "-00:00".
  const long offset = local.tm_gmtoff;
  // The sign is taken from `offset` later, so the division works on the size alone: -12600 seconds
  // give 210 minutes, written "-03:30", and 20730 give 345, written "+05:45".
  const long minutes = std::labs(offset) / 60;
  if (minutes == 0) {
    text[length++] = 'Z';
  } else {
    length += std::snprintf(text + length, sizeof text - length, "%c%02ld:%02ld",
                            offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return static_cast<size_t>(length);
}

std::string formatDiagnosticPrefix(std::time_t seconds) {
  const std::tm local = localTime(seconds);
  char text[64];
  const int length =
      std::snprintf(text, sizeof text, logformat::kDiagnosticPrefix, local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return std::string(text, static_cast<size_t>(length));
}

std::time_t currentSecond() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::string_view TimestampClock::now() {
  const std::time_t second = currentSecond();
  if (!valid_ || second != second_) {
    length_ = formatTimestampInto(second, text_);
    second_ = second;
    valid_ = true;
  }
  // The view points into the clock's own buffer, so a later call in another second overwrites what
  // it shows.
  return {text_, length_};
}

} // namespace launcher
