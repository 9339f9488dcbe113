// The report's pictures but the timeline: the shapes of the ends, the day
// axis, the bars per day, the error groups' volumes and the legend.
#include "report_svg.h"

#include <algorithm>
#include <cstdio>

namespace mivolog {

namespace svg {

namespace {

// How each ending is drawn: colours a colour-blind reader tells apart
// (Okabe and Ito's), and a shape of its own for a page in black and white.
struct Look {
  const char* name;
  const char* colour;
};
// Looked up by the number of an Outcome, so the entries must stand in the enum's order. The names
// go unescaped into class attributes and lane labels.
constexpr Look kLooks[5] = {{"ok", "#009E73"},
                            {"failed", "#E69F00"},
                            {"signal", "#0072B2"},
                            {"fatal", "#D55E00"},
                            {"unfinished", "#666666"}};

// Every how-many days a date is written under an axis of `days` days.
int64_t labelStep(int64_t days) {
  const int64_t steps[] = {1, 2, 7, 14, 30, 61, 91, 182, 365, 730, 1825};
  for (int64_t step : steps) {
    // Whole division, so the step is kept a little past 12: 90 days give 90 / 7 = 12 and a date
    // every 7 days, 13 in all (day 0 to day 84), while 91 give 13 and go on to a step of 14.
    if (days / step <= 12)
      return step;
  }
  // Reached from 13 * 1825 = 23725 days on. The + 1 keeps the step above days / 12, so at most 12
  // dates are written.
  return days / 12 + 1;
}

} // namespace

const char* endName(Outcome outcome) {
  return kLooks[static_cast<size_t>(outcome)].name;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

void appendShape(std::string& out, Outcome outcome, double x, double y, double scale) {
  const std::string cx = number(x), cy = number(y);
  const char* colour = kLooks[static_cast<size_t>(outcome)].colour;
  // `r` is a radius or half a side, `d` the reach of the pointed shapes: at scale 1 the square is
  // 9 wide and the diamond 12.
  const double r = 4.5 * scale, d = 6 * scale;
  switch (outcome) {
  case Outcome::Ok:
    out += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"" + number(r) + "\" fill=\"" + colour +
           "\"/>";
    return;
  case Outcome::Failed:
    out += "<rect x=\"" + number(x - r) + "\" y=\"" + number(y - r) + "\" width=\"" +
           number(2 * r) + "\" height=\"" + number(2 * r) + "\" fill=\"" + colour + "\"/>";
    return;
  case Outcome::Signal:
    // Starts at the top corner and goes round by relative steps: for (8, 8) from (8, 2) to (14,
    // 8), (8, 14) and (2, 8). The minus signs are literal text, so `d` must not be negative.
    out += "<path d=\"M" + number(x) + " " + number(y - d) + "l" + number(d) + " " + number(d) +
           "l-" + number(d) + " " + number(d) + "l-" + number(d) + "-" + number(d) + "z\" fill=\"" +
           colour + "\"/>";
    return;
  case Outcome::Fatal:
    // From the tip down the right side, then left along the base: for (8, 8) the tip is at (8, 2)
    // and the base at y = 13.
    out += "<path d=\"M" + number(x) + " " + number(y - d) + "l" + number(d) + " " +
           number(d * 11 / 6) + "h-" + number(2 * d) + "z\" fill=\"" + colour + "\"/>";
    return;
  case Outcome::Unfinished:
    out += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"" + number(r * 0.9) +
           "\" fill=\"white\" stroke=\"" + colour + "\" stroke-width=\"2\"/>";
    return;
  }
}

void appendDayAxis(std::string& out, const DaySpan& span, double y, double dayWidth) {
  const int64_t step = labelStep(span.count());
  // A line at each day while they are few, else at the labelled ones.
  const bool everyDay = span.count() <= 62;
  out += "<g class=\"axis\">";
  // Goes one day past the last, to close that day on the right. The closing line is never
  // labelled, so it is drawn only when every day has a line. Callers check first that the span is
  // not empty.
  for (int64_t day = span.first; day <= span.last + 1; ++day) {
    const double x = kLeft + static_cast<double>(day - span.first) * dayWidth;
    const bool labelled = (day - span.first) % step == 0 && day <= span.last;
    if (everyDay || labelled)
      out += "<line x1=\"" + number(x) + "\" y1=\"0\" x2=\"" + number(x) + "\" y2=\"" + number(y) +
             "\" stroke=\"#ddd\"/>";
    if (labelled && x <= kRight - 60)
      out += "<text x=\"" + number(x + 2) + "\" y=\"" + number(y + 14) + "\">" + dayText(day) +
             "</text>";
  }
  out += "</g>";
}

} // namespace svg

using namespace svg;

void appendDayBars(std::string& out, const std::vector<DayCounts>& days) {
  constexpr double kHeight = 110, kAxis = 90;
  // Rounding up keeps the bars within this: 300 days give a bar a day, 301 give two days a bar and
  // 151 bars. With no days the quotient is 0, and the 1 keeps the modulo below from dividing by
  // zero.
  constexpr size_t kMaxBars = 300;
  // A bar a day, or for a long span a bar for each stretch of `per` days.
  const size_t per = std::max<size_t>(1, (days.size() + kMaxBars - 1) / kMaxBars);
  struct Bar {
    int64_t first = 0, last = 0;
    uint64_t sessions = 0, bad = 0;
  };
  std::vector<Bar> bars;
  uint64_t most = 1;
  for (size_t i = 0; i < days.size(); ++i) {
    // Stretches go by position in `days`, not by date. The first entry opens a bar, so bars.back()
    // below exists.
    if (i % per == 0)
      bars.push_back({days[i].day, days[i].day, 0, 0});
    Bar& bar = bars.back();
    bar.last = days[i].day;
    bar.sessions += days[i].sessions;
    bar.bad += days[i].sessions - days[i].ok;
    most = std::max(most, bar.sessions);
  }
  const double barWidth = (kRight - kLeft) / static_cast<double>(std::max<size_t>(1, bars.size()));
  out += "<svg class=\"days\" viewBox=\"0 0 " + number(kWidth) + " " + number(kHeight + 20) +
         "\" role=\"img\" aria-label=\"sessions and failures per day\">";
  out += "<text class=\"lane\" x=\"0\" y=\"12\">" + std::to_string(most) +
         (per == 1 ? " a day" : " in " + std::to_string(per) + " days") +
         "</text><text class=\"lane\" x=\"0\" y=\"" + number(kAxis) + "\">0</text>";
  DaySpan span;
  if (!days.empty()) {
    span.first = days.front().day;
    span.last = days.back().day;
  }
  // The bars stand by position, so the dates fit them only when `days` has an entry for every day
  // from its first to its last; with gaps the axis is left out.
  if (span.count() == static_cast<int64_t>(days.size()) && !span.empty())
    appendDayAxis(out, span, kAxis, (kRight - kLeft) / static_cast<double>(span.count()));
  for (size_t i = 0; i < bars.size(); ++i) {
    const Bar& bar = bars[i];
    const double x = kLeft + static_cast<double>(i) * barWidth;
    // Two bars share a slot: 300 slots are 890 / 300 = 2.97 wide and their bars 0.98. The upper
    // limit keeps a lone bar from filling the plot.
    const double w = std::clamp(barWidth / 2 - 0.5, 0.5, 24.0);
    // Both heights share one scale, which ends 4 below the top: with most = 40, 10 sessions are 86
    // * 10 / 40 = 21.5 high.
    const double all = (kAxis - 4) * static_cast<double>(bar.sessions) / static_cast<double>(most);
    const double failed = (kAxis - 4) * static_cast<double>(bar.bad) / static_cast<double>(most);
    out += "<g class=\"day\"><title>" + dayText(bar.first) +
           (bar.last != bar.first ? " to " + dayText(bar.last) : std::string()) + ": " +
           std::to_string(bar.sessions) + " sessions, " + std::to_string(bar.bad) +
           " not ok</title>";
    out += "<rect class=\"all\" x=\"" + number(x) + "\" y=\"" + number(kAxis - all) +
           "\" width=\"" + number(w) + "\" height=\"" + number(all) + "\"/>";
    out += "<rect class=\"bad\" x=\"" + number(x + w) + "\" y=\"" + number(kAxis - failed) +
           "\" width=\"" + number(w) + "\" height=\"" + number(failed) + "\"/></g>";
  }
  out += "</svg>";
}

void appendGroupVolume(std::string& out, const ErrorGroup& group, const DaySpan& span) {
  constexpr double kW = 120, kH = 18;
  uint64_t most = 1;
  for (const auto& [day, count] : group.byDay)
    most = std::max(most, count);
  out += "<svg class=\"volume\" viewBox=\"0 0 " + number(kW) + " " + number(kH) +
         "\" width=\"120\" height=\"18\" role=\"img\" aria-label=\"texts per day\">"
         "<line x1=\"0\" y1=\"17.5\" x2=\"120\" y2=\"17.5\" stroke=\"#999\"/>";
  const double w = kW / static_cast<double>(std::max<int64_t>(1, span.count()));
  for (const auto& [day, count] : group.byDay) {
    if (day < span.first || day > span.last)
      continue;
    const double h = (kH - 1) * static_cast<double>(count) / static_cast<double>(most);
    // The foot of a bar rests on the line at 17.5. Over 365 days a day is only 0.33 wide; the
    // least width of 1 keeps its bar visible, though neighbours then overlap.
    out += "<rect x=\"" + number(static_cast<double>(day - span.first) * w) + "\" y=\"" +
           number(kH - 0.5 - h) + "\" width=\"" + number(std::max(1.0, w - 0.5)) + "\" height=\"" +
           number(h) + "\"><title>" + dayText(day) + ": " + std::to_string(count) +
           "</title></rect>";
  }
  out += "</svg>";
}

void appendMarkLegend(std::string& out) {
  out += "<p class=\"legend\">";
  // Goes through the endings by number and draws them with the function the timelines use, so a
  // changed shape or colour shows here too.
  for (size_t i = 0; i < 5; ++i) {
    out += "<span><svg viewBox=\"0 0 16 16\" width=\"16\" height=\"16\" aria-hidden=\"true\">";
    appendShape(out, static_cast<Outcome>(i), 8, 8);
    out += "</svg> ";
    out += endName(static_cast<Outcome>(i));
    out += "</span> ";
  }
  out += "<span><svg viewBox=\"0 0 20 20\" width=\"20\" height=\"20\" aria-hidden=\"true\">"
         "<circle cx=\"10\" cy=\"10\" r=\"8\" fill=\"none\" stroke=\"black\" "
         "stroke-dasharray=\"2 2\"/></svg> uncertain: read on a guess</span></p>";
}

} // namespace mivolog
