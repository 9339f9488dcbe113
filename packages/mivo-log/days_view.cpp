/*
 * Prints a day tally as an aligned table with totals and notes, or as one JSON object per line.
 * The table goes over the days twice, first to measure the columns and add up the totals, then to
 * print, since no row can be padded before the widest cell is known. Both forms gather text in a
 * string and hand it to the writer in pieces, with a last call for the remainder.
 */
#include "days_view.h"

#include "log_time.h"

#include <array>
#include <cstdio>

namespace mivolog {

namespace {

constexpr size_t kDayColumns = 10;
// Matched to dayCells by position alone: a column added or moved here must change there too, along
// with kDayColumns.
const char* const kDayHeaders[kDayColumns] = {"day",         "sessions", "ok",         "failed",
                                              "signal",      "fatal",    "unfinished", "uncertain",
                                              "error-texts", "longest"};

std::array<std::string, kDayColumns> dayCells(const DayCounts& d) {
  return {dayText(d.day),
          std::to_string(d.sessions),
          std::to_string(d.ok),
          std::to_string(d.failed),
          std::to_string(d.signal),
          std::to_string(d.fatal),
          std::to_string(d.unfinished),
          std::to_string(d.uncertain),
          std::to_string(d.errorTexts),
          d.longestSeconds ? formatDuration(*d.longestSeconds) : "-"};
}

} // namespace

void writeDaysTable(const DayTally& tally, const TextWriter& write) {
  const std::vector<DayCounts> days = tally.days();
  std::array<size_t, kDayColumns> widths{};
  for (size_t c = 0; c < kDayColumns; ++c)
    widths[c] = std::string_view(kDayHeaders[c]).size();
  // Starting from the sessions past the cap puts them in the total although no row shows them.
  // Undated sessions are not in it and get only their note.
  DayCounts total = tally.pastCap();
  for (const DayCounts& day : days) {
    const auto row = dayCells(day);
    for (size_t c = 0; c < kDayColumns; ++c)
      widths[c] = std::max(widths[c], row[c].size());
    addCounts(total, day);
  }
  // The widths are held by reference, so the totals measured further down still count. They must
  // be final before the first call: a cell wider than its column would wrap the unsigned
  // subtraction. The day is padded on the right, the other cells on the left.
  auto line = [&widths](const std::array<std::string, kDayColumns>& row) {
    std::string out = row[0] + std::string(widths[0] - row[0].size(), ' ');
    for (size_t c = 1; c < kDayColumns; ++c)
      out += "  " + std::string(widths[c] - row[c].size(), ' ') + row[c];
    return out + "\n";
  };
  std::array<std::string, kDayColumns> totals = dayCells(total);
  totals[0] = "total";
  for (size_t c = 0; c < kDayColumns; ++c)
    widths[c] = std::max(widths[c], totals[c].size());
  std::array<std::string, kDayColumns> header;
  for (size_t c = 0; c < kDayColumns; ++c)
    header[c] = kDayHeaders[c];
  std::string out = line(header);
  for (const DayCounts& day : days) {
    out += line(dayCells(day));
    if (out.size() >= kFlushBytes) {
      write(out);
      out.clear();
    }
  }
  out += line(totals);
  // Fewer rows than days in the span means that days() left the gaps out: two rows 5000 days apart
  // span 5001 days.
  if (!days.empty() && days.back().day - days.front().day + 1 > static_cast<int64_t>(days.size()))
    out += "(days without sessions left out: the log spans more than " +
           std::to_string(DayTally::kMaxSpanDays) + " days)\n";
  if (const std::string note = pastCapNote(tally); !note.empty())
    out += note + "\n";
  if (tally.undated() > 0)
    out += std::to_string(tally.undated()) +
           (tally.undated() == 1 ? " session has no day: the start its header wrote is"
                                 : " sessions have no day: the start their headers wrote is") +
           " not a time\n";
  write(out);
}

// Carries neither the sessions past the cap nor the undated ones, so its lines may add up to less
// than the tally took. The values are numbers, null or a date of digits and dashes, so nothing
// needs escaping.
void writeDaysJsonLines(const DayTally& tally, const TextWriter& write) {
  std::string out;
  for (const DayCounts& d : tally.days()) {
    out += "{\"day\":\"" + dayText(d.day) + "\",\"sessions\":" + std::to_string(d.sessions) +
           ",\"ok\":" + std::to_string(d.ok) + ",\"failed\":" + std::to_string(d.failed) +
           ",\"signal\":" + std::to_string(d.signal) + ",\"fatal\":" + std::to_string(d.fatal) +
           ",\"unfinished\":" + std::to_string(d.unfinished) +
           ",\"uncertain\":" + std::to_string(d.uncertain) +
           ",\"error_texts\":" + std::to_string(d.errorTexts) + ",\"longest_seconds\":" +
           (d.longestSeconds ? std::to_string(*d.longestSeconds) : "null") + "}\n";
    if (out.size() >= kFlushBytes) {
      write(out);
      out.clear();
    }
  }
  write(out);
}

} // namespace mivolog
