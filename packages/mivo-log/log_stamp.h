// A timestamp as the launcher writes it, kept in a few bytes and written
// again byte for byte; reading and writing a run of them that share a date
// or a second costs little.
#pragma once

#include "log_time.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mivolog {

/// A timestamp in the form the launcher writes ("2025-11-12T17:05:40+08:00",
/// "2025-11-12T09:05:40Z"), kept as its fields in a few bytes; its text is
/// made again from them, byte for byte.
class LogStamp {
public:
  /// Takes `text`; false (and empty) when it is not in that form exactly.
  bool assign(std::string_view text);
  bool empty() const { return kind_ == kNone; }
  std::string text() const;
  /// text() added to `out`, without a string of its own.
  void appendText(std::string& out) const;
  WrittenTime time() const;
  /// The offset from UTC it was written with, in minutes.
  int offsetMinutes() const { return offsetMinutes_; }

private:
  enum : uint8_t { kNone, kUtc, kOffset };
  int64_t local_ = 0; // seconds since 1970-01-01T00:00:00 of the written wall clock
  int16_t offsetMinutes_ = 0;
  uint8_t kind_ = kNone;
};

} // namespace mivolog
