// Times as the log writes them (RFC 3339, local time with its offset) and as
// the filters take them (an RFC 3339 time or a date).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mivolog {

/// A moment written with its offset: `seconds` since the epoch (UTC), and
/// `localDay`, the days since 1970-01-01 of the date as written.
struct WrittenTime {
  int64_t seconds = 0;
  int64_t localDay = 0;
};

/// Days since 1970-01-01 of a proleptic Gregorian date; the date must be valid.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);

/// Parses an RFC 3339 date-time: "2025-11-12T17:05:40+08:00", "...Z"; also
/// "t" or a space for "T", "z" for "Z", and a fraction of the second, which
/// `fraction` receives (true when it is not zero) and `seconds` leaves out.
std::optional<WrittenTime> parseTime(std::string_view text, bool* fraction = nullptr);

/// Parses a full date "2025-11-12" into days since 1970-01-01.
std::optional<int64_t> parseDate(std::string_view text);

/// A bound of --since or --until.
struct TimeBound {
  bool isDate = false;
  int64_t value = 0; ///< seconds since the epoch, or the local day for a date
};

/// `text` as a bound: a date, an RFC 3339 time, or one without its offset
/// ("2025-11-12T17:05:40", "2025-11-12 17:05:40"), taken as local time on
/// this machine (TZ). A time with a fraction
/// rounds inwards: up for --since (`lower`), down for --until, as the log's
/// times are whole seconds.
std::optional<TimeBound> parseBound(std::string_view text, bool lower);

/// Whether a session that started at `start` is on the right side of `bound`.
bool startsAfter(const WrittenTime& start, const TimeBound& bound);  // on or after
bool startsBefore(const WrittenTime& start, const TimeBound& bound); // on or before

/// "0s", "59s", "1m05s", "2h03m", "3d04h".
std::string formatDuration(int64_t seconds);
/// formatDuration(seconds) added to `out`, without a string of its own.
void appendDuration(std::string& out, int64_t seconds);

} // namespace mivolog
