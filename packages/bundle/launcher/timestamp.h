// Local wall-clock time as the session log writes it.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace launcher {

/// RFC 3339 in local time, whole seconds, numeric offset or "Z" when the
/// offset is zero: "2025-11-12T17:05:40+08:00", "2025-11-12T09:05:40Z".
std::string formatTimestamp(std::time_t seconds);

/// The longest text formatTimestamp gives, with room to spare.
inline constexpr size_t kMaxTimestampBytes = 64;

/// formatTimestamp into `text`, without allocating; returns its length.
size_t formatTimestampInto(std::time_t seconds, char (&text)[kMaxTimestampBytes]);

/// The diagnostic prefix in local time: "2025/11/12 17:05:40 ".
std::string formatDiagnosticPrefix(std::time_t seconds);

/// Seconds since the epoch, fraction cut off.
std::time_t currentSecond();

/// The timestamp of the current second, formatted once per second, without
/// allocating. One per thread; not shareable between threads.
class TimestampClock {
public:
  /// Reads the clock. Valid until the next call.
  std::string_view now();

private:
  std::time_t second_ = 0;
  bool valid_ = false;
  size_t length_ = 0;
  char text_[kMaxTimestampBytes];
};

} // namespace launcher
