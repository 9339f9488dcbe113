// The report's pictures as inline SVG: the sessions on a timeline, the
// sessions and failures per day, and an error group's texts per day.
#pragma once

#include "day_counts.h"
#include "error_groups.h"

#include <string>
#include <vector>

namespace mivolog {

struct ReportRow;

/// The span of local days the pictures share, from the tally's days.
struct DaySpan {
  int64_t first = 0, last = -1; ///< days since 1970-01-01; empty when last < first
  bool empty() const { return last < first; }
  int64_t count() const { return empty() ? 0 : last - first + 1; }
};

/// A mark per row at its start, on a lane by how it ended; colour and shape
/// both say how (a ring marks an uncertain one); local dates on the axis.
/// Rows that have no time as a start get no mark.
void appendTimeline(std::string& out, const std::vector<ReportRow>& rows, const DaySpan& span,
                    const std::vector<std::string>& logNames);

/// The same picture for a log of more sessions than rows: a mark for each
/// kind of end in each stretch of days (a day, or several for a long
/// span), larger for more sessions, from the per-day counts.
void appendSlotTimeline(std::string& out, const std::vector<DayCounts>& days, const DaySpan& span);

/// Bars of sessions and of sessions that did not end well, per day.
void appendDayBars(std::string& out, const std::vector<DayCounts>& days);

/// A small bar per day of `span` of the group's texts.
void appendGroupVolume(std::string& out, const ErrorGroup& group, const DaySpan& span);

/// The legend of the timeline's marks, as SVG next to their names.
void appendMarkLegend(std::string& out);

// What the pictures share: their width, where their plots start and end,
// and how each ending is drawn.
namespace svg {
inline constexpr int64_t kDaySeconds = 86400;
inline constexpr double kWidth = 1000, kLeft = 100, kRight = 990;
/// The name of an ending (the lane's label, the mark's class).
const char* endName(Outcome outcome);
/// `value` with one decimal, as the pictures' coordinates go.
std::string number(double value);
/// The shape of `outcome` centred on (x, y), `scale` times its size.
void appendShape(std::string& out, Outcome outcome, double x, double y, double scale = 1);
/// Day lines and local dates from (kLeft, 0) to `y`, `dayWidth` a day.
void appendDayAxis(std::string& out, const DaySpan& span, double y, double dayWidth);
} // namespace svg

} // namespace mivolog
