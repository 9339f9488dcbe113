// The report's timeline: a mark per session, or past the rows, a mark for
// each kind of end in each stretch of days.
#include "report_svg.h"

#include "html_text.h"
#include "report_view.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>

namespace mivolog {

using namespace svg;

namespace {

// "10:35:08" of a wall-clock time.
std::string clockText(int64_t localSeconds) {
  // % keeps the sign of its left side, so a day is added and the remainder taken again: -1 becomes
  // 86399, shown as 23:59:59.
  const int64_t second = ((localSeconds % kDaySeconds) + kDaySeconds) % kDaySeconds;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(second / 3600),
                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
  return text;
}

// Rounds down where plain division rounds towards zero: -1 over 86400 gives -1, not 0, so a time
// before 1970 falls on the right day.
int64_t floorDivide(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// Ticks for [from, to] seconds: a step that gives at most about ten; past
// a day, whole days.
int64_t tickStep(int64_t seconds) {
  const int64_t steps[] = {1,          2,          5,          10,          15,
                           30,         60,         120,        300,         600,
                           900,        1800,       3600,       7200,        10800,
                           21600,      43200,      86400,      2 * 86400,   7 * 86400,
                           14 * 86400, 30 * 86400, 91 * 86400, 182 * 86400, 365 * 86400};
  for (int64_t step : steps) {
    // Whole division again: 109 seconds give 109 / 10 = 10 and a tick every 10, while 110 give 11
    // and go on to a step of 15.
    if (seconds / step <= 10)
      return step;
  }
  // Reached from 11 * 365 = 4015 days on: a tenth of the span in whole days and one more, here
  // 402.
  return (seconds / 10 / 86400 + 1) * 86400;
}

// A lane for each way a session ends, kLane apart from kTop down, and the
// axis below them.
constexpr double kLane = 26, kTop = 14;

// The picture's frame and its lanes' names; `label` says what it shows.
void openTimeline(std::string& out, const char* label) {
  out += "<svg class=\"timeline\" viewBox=\"0 0 " + number(kWidth) + " " +
         number(kTop + 5 * kLane + 30) + "\" role=\"img\" aria-label=\"" + label + "\">";
  // A lane's place is the number of its ending, which the marks use for their height too, so names
  // and marks line up. The + 4 lowers the text's baseline so that it looks centred.
  for (size_t lane = 0; lane < 5; ++lane)
    out += "<text class=\"lane\" x=\"0\" y=\"" +
           number(kTop + kLane * static_cast<double>(lane) + 4) + "\">" +
           endName(static_cast<Outcome>(lane)) + "</text>";
}

} // namespace

void appendTimeline(std::string& out, const std::vector<ReportRow>& rows, const DaySpan& span,
                    const std::vector<std::string>& logNames) {
  const double axisY = kTop + 5 * kLane;
  openTimeline(out, "sessions by start time, one mark each, by how they ended");
  // The wall-clock span of the marks, a little wider on both sides.
  int64_t from = INT64_MAX, to = INT64_MIN;
  for (const ReportRow& row : rows) {
    if (row.dated) {
      from = std::min(from, row.localSeconds);
      to = std::max(to, row.localSeconds);
    }
  }
  // Without a dated row both bounds keep their starting values and from > to. The picture is still
  // closed, with its lane names only.
  if (from > to || span.empty()) {
    out += "</svg>";
    return;
  }
  // The least margin of 1 keeps the width above zero when the marks share one second: a lone mark
  // at t gets t - 1 to t + 1 and stands in the middle, at x = 545.
  const int64_t margin = std::max<int64_t>(1, (to - from) / 50);
  from -= margin;
  to += margin;
  const double perSecond = (kRight - kLeft) / static_cast<double>(to - from);
  const int64_t step = tickStep(to - from);
  out += "<g class=\"axis\">";
  // The first multiple of the step after `from`: with a step of 3600 and from = 35000 that is
  // 36000. Ticks fall on round clock times because the seconds are those of the wall clock.
  for (int64_t tick = (floorDivide(from, step) + 1) * step; tick <= to; tick += step) {
    const double x = kLeft + static_cast<double>(tick - from) * perSecond;
    const bool midnight = tick % kDaySeconds == 0;
    out += "<line x1=\"" + number(x) + "\" y1=\"0\" x2=\"" + number(x) + "\" y2=\"" +
           number(axisY) + "\" stroke=\"" + (midnight ? "#999" : "#ddd") + "\"/>";
    if (x > kRight - 50)
      continue; // no room for its label
    out += "<text x=\"" + number(x + 2) + "\" y=\"" + number(axisY + 12) + "\">" +
           (step >= kDaySeconds || midnight ? dayText(floorDivide(tick, kDaySeconds))
                                            : clockText(tick)) +
           "</text>";
  }
  // The date of the first mark, when the ticks are times of day.
  if (step < kDaySeconds)
    out += "<text x=\"" + number(kLeft) + "\" y=\"" + number(axisY + 26) + "\">" +
           dayText(floorDivide(from + margin, kDaySeconds)) + " (local time)</text>";
  out += "</g>";
  for (const ReportRow& row : rows) {
    if (!row.dated)
      continue;
    const double x = kLeft + static_cast<double>(row.localSeconds - from) * perSecond;
    const double y = kTop + kLane * static_cast<double>(row.outcome);
    out += "<g class=\"mark ";
    out += endName(row.outcome);
    out += row.certain ? "" : " uncertain";
    out += "\"><title>";
    // The log is named only when there are several; `row.file` is then the index into `logNames`,
    // which must follow the order of the logs.
    if (logNames.size() > 1) {
      appendLogText(out, logNames[row.file]);
      out += " ";
    }
    out += '#';
    out += std::to_string(row.number);
    out += ' ';
    appendLogText(out, row.start);
    out += ": ";
    appendHtml(out, row.ended);
    out += row.certain ? "" : " (uncertain)";
    out += "</title>";
    appendShape(out, row.outcome, x, y);
    // Drawn after the shape and wider than its reach of 6, so the ring stays clear of it, and
    // inside the same group, so the title covers both.
    if (!row.certain)
      out += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) +
             "\" r=\"9\" fill=\"none\" stroke=\"black\" stroke-dasharray=\"2 2\"/>";
    out += "</g>";
  }
  out += "</svg>";
}

void appendSlotTimeline(std::string& out, const std::vector<DayCounts>& days, const DaySpan& span) {
  constexpr int64_t kMaxSlots = 300;
  const double axisY = kTop + 5 * kLane;
  openTimeline(out, "sessions by start day, a mark for each kind of end in each stretch of "
                    "days, larger for more sessions");
  if (span.empty()) {
    out += "</svg>";
    return;
  }
  const double dayWidth = (kRight - kLeft) / static_cast<double>(span.count());
  appendDayAxis(out, span, axisY, dayWidth);
  // Rounded up to stay within kMaxSlots: 1000 days give 4 days a slot and 250 slots. The number of
  // slots is rounded up too, as the last may be short.
  const int64_t slotDays = (span.count() + kMaxSlots - 1) / kMaxSlots;
  // The days' counts added up a stretch of slotDays at a time.
  std::vector<std::array<uint64_t, 6>> slots(
      static_cast<size_t>((span.count() + slotDays - 1) / slotDays));
  uint64_t most = 1;
  for (const DayCounts& day : days) {
    // The index is the distance from the span's first day, so `days` must hold no day outside
    // `span`.
    std::array<uint64_t, 6>& slot = slots[static_cast<size_t>((day.day - span.first) / slotDays)];
    // The first five follow the numbers of Outcome, as the lanes below rely on. The sixth has no
    // lane and is kept out of `most`, so it cannot shrink the marks.
    const uint64_t counts[6] = {day.ok,    day.failed,     day.signal,
                                day.fatal, day.unfinished, day.uncertain};
    for (size_t i = 0; i < 6; ++i) {
      slot[i] += counts[i];
      most = std::max(most, i < 5 ? slot[i] : 1);
    }
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    const int64_t first = span.first + static_cast<int64_t>(i) * slotDays;
    const int64_t last = std::min(span.last, first + slotDays - 1);
    // The middle of the days the slot really covers: a last slot cut to one day has its mark half
    // a day in, not half a slot.
    const double x = kLeft + (static_cast<double>(first - span.first) +
                              static_cast<double>(last - first + 1) / 2) *
                                 dayWidth;
    for (size_t lane = 0; lane < 5; ++lane) {
      if (slots[i][lane] == 0)
        continue;
      // From just above 0.5 up to 1.2 for the largest count. The root keeps small counts apart: a
      // quarter of `most` gives 0.5 + 0.7 * 0.5 = 0.85.
      const double scale =
          0.5 + 0.7 * std::sqrt(static_cast<double>(slots[i][lane]) / static_cast<double>(most));
      out += "<g class=\"slot ";
      out += endName(static_cast<Outcome>(lane));
      out += "\"><title>" + dayText(first) + (last > first ? " to " + dayText(last) : "") + ": " +
             std::to_string(slots[i][lane]) + " " + endName(static_cast<Outcome>(lane)) +
             "</title>";
      appendShape(out, static_cast<Outcome>(lane), x, kTop + kLane * static_cast<double>(lane),
                  scale);
      out += "</g>";
    }
  }
  out += "</svg>";
}

} // namespace mivolog
