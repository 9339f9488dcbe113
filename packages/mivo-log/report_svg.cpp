#include "report_svg.h"

#include "html_text.h"
#include "report_view.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>

namespace mivolog {

namespace {

constexpr int64_t kDaySeconds = 86400;
constexpr double kWidth = 1000, kLeft = 100, kRight = 990;

// How each ending is drawn: colours a colour-blind reader tells apart
// (Okabe and Ito's), and a shape of its own for a page in black and white.
struct Look {
  const char* name;
  const char* colour;
};
constexpr Look kLooks[5] = {{"ok", "#009E73"},
                            {"failed", "#E69F00"},
                            {"signal", "#0072B2"},
                            {"fatal", "#D55E00"},
                            {"unfinished", "#666666"}};

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The shape of `outcome` centred on (x, y), `scale` times its size.
void appendShape(std::string& out, Outcome outcome, double x, double y, double scale = 1) {
  const std::string cx = number(x), cy = number(y);
  const char* colour = kLooks[static_cast<size_t>(outcome)].colour;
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
    out += "<path d=\"M" + number(x) + " " + number(y - d) + "l" + number(d) + " " + number(d) +
           "l-" + number(d) + " " + number(d) + "l-" + number(d) + "-" + number(d) + "z\" fill=\"" +
           colour + "\"/>";
    return;
  case Outcome::Fatal:
    out += "<path d=\"M" + number(x) + " " + number(y - d) + "l" + number(d) + " " +
           number(d * 11 / 6) + "h-" + number(2 * d) + "z\" fill=\"" + colour + "\"/>";
    return;
  case Outcome::Unfinished:
    out += "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"" + number(r * 0.9) +
           "\" fill=\"white\" stroke=\"" + colour + "\" stroke-width=\"2\"/>";
    return;
  }
}

// Every how-many days a date is written under an axis of `days` days.
int64_t labelStep(int64_t days) {
  const int64_t steps[] = {1, 2, 7, 14, 30, 61, 91, 182, 365, 730, 1825};
  for (int64_t step : steps) {
    if (days / step <= 12)
      return step;
  }
  return days / 12 + 1;
}

void appendDayAxis(std::string& out, const DaySpan& span, double y, double dayWidth) {
  const int64_t step = labelStep(span.count());
  // A line at each day while they are few, else at the labelled ones.
  const bool everyDay = span.count() <= 62;
  out += "<g class=\"axis\">";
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

} // namespace

namespace {

// "10:35:08" of a wall-clock time.
std::string clockText(int64_t localSeconds) {
  const int64_t second = ((localSeconds % kDaySeconds) + kDaySeconds) % kDaySeconds;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(second / 3600),
                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
  return text;
}

int64_t floorDiv(int64_t a, int64_t b) {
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
    if (seconds / step <= 10)
      return step;
  }
  return (seconds / 10 / 86400 + 1) * 86400;
}

} // namespace

void appendTimeline(std::string& out, const std::vector<ReportRow>& rows, const DaySpan& span,
                    const std::vector<std::string>& logNames) {
  constexpr double kLane = 26, kTop = 14;
  const double height = kTop + 5 * kLane + 30;
  const double axisY = kTop + 5 * kLane;
  out += "<svg class=\"timeline\" viewBox=\"0 0 " + number(kWidth) + " " + number(height) +
         "\" role=\"img\" aria-label=\"sessions by start time, one mark each, by how they "
         "ended\">";
  for (size_t lane = 0; lane < 5; ++lane)
    out += "<text class=\"lane\" x=\"0\" y=\"" +
           number(kTop + kLane * static_cast<double>(lane) + 4) + "\">" + kLooks[lane].name +
           "</text>";
  // The wall-clock span of the marks, a little wider on both sides.
  int64_t from = INT64_MAX, to = INT64_MIN;
  for (const ReportRow& row : rows) {
    if (row.dated) {
      from = std::min(from, row.localSeconds);
      to = std::max(to, row.localSeconds);
    }
  }
  if (from > to || span.empty()) {
    out += "</svg>";
    return;
  }
  const int64_t margin = std::max<int64_t>(1, (to - from) / 50);
  from -= margin;
  to += margin;
  const double perSecond = (kRight - kLeft) / static_cast<double>(to - from);
  const int64_t step = tickStep(to - from);
  out += "<g class=\"axis\">";
  for (int64_t tick = (floorDiv(from, step) + 1) * step; tick <= to; tick += step) {
    const double x = kLeft + static_cast<double>(tick - from) * perSecond;
    const bool midnight = tick % kDaySeconds == 0;
    out += "<line x1=\"" + number(x) + "\" y1=\"0\" x2=\"" + number(x) + "\" y2=\"" +
           number(axisY) + "\" stroke=\"" + (midnight ? "#999" : "#ddd") + "\"/>";
    if (x > kRight - 50)
      continue; // no room for its label
    out +=
        "<text x=\"" + number(x + 2) + "\" y=\"" + number(axisY + 12) + "\">" +
        (step >= kDaySeconds || midnight ? dayText(floorDiv(tick, kDaySeconds)) : clockText(tick)) +
        "</text>";
  }
  // The date of the first mark, when the ticks are times of day.
  if (step < kDaySeconds)
    out += "<text x=\"" + number(kLeft) + "\" y=\"" + number(axisY + 26) + "\">" +
           dayText(floorDiv(from + margin, kDaySeconds)) + " (local time)</text>";
  out += "</g>";
  for (const ReportRow& row : rows) {
    if (!row.dated)
      continue;
    const double x = kLeft + static_cast<double>(row.localSeconds - from) * perSecond;
    const double y = kTop + kLane * static_cast<double>(row.outcome);
    out += "<g class=\"mark ";
    out += kLooks[static_cast<size_t>(row.outcome)].name;
    out += row.certain ? "" : " uncertain";
    out += "\"><title>";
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
    if (!row.certain)
      out += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) +
             "\" r=\"9\" fill=\"none\" stroke=\"black\" stroke-dasharray=\"2 2\"/>";
    out += "</g>";
  }
  out += "</svg>";
}

void appendSlotTimeline(std::string& out, const std::vector<DayCounts>& days, const DaySpan& span) {
  constexpr double kLane = 26, kTop = 14;
  constexpr int64_t kMaxSlots = 300;
  const double axisY = kTop + 5 * kLane;
  out += "<svg class=\"timeline\" viewBox=\"0 0 " + number(kWidth) + " " + number(axisY + 30) +
         "\" role=\"img\" aria-label=\"sessions by start day, a mark for each kind of end in "
         "each stretch of days, larger for more sessions\">";
  for (size_t lane = 0; lane < 5; ++lane)
    out += "<text class=\"lane\" x=\"0\" y=\"" +
           number(kTop + kLane * static_cast<double>(lane) + 4) + "\">" + kLooks[lane].name +
           "</text>";
  if (span.empty()) {
    out += "</svg>";
    return;
  }
  const double dayWidth = (kRight - kLeft) / static_cast<double>(span.count());
  appendDayAxis(out, span, axisY, dayWidth);
  const int64_t slotDays = (span.count() + kMaxSlots - 1) / kMaxSlots;
  // The days' counts added up a stretch of slotDays at a time.
  std::vector<std::array<uint64_t, 6>> slots(
      static_cast<size_t>((span.count() + slotDays - 1) / slotDays));
  uint64_t most = 1;
  for (const DayCounts& day : days) {
    std::array<uint64_t, 6>& slot = slots[static_cast<size_t>((day.day - span.first) / slotDays)];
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
    const double x = kLeft + (static_cast<double>(first - span.first) +
                              static_cast<double>(last - first + 1) / 2) *
                                 dayWidth;
    for (size_t lane = 0; lane < 5; ++lane) {
      if (slots[i][lane] == 0)
        continue;
      const double scale =
          0.5 + 0.7 * std::sqrt(static_cast<double>(slots[i][lane]) / static_cast<double>(most));
      out += "<g class=\"slot ";
      out += kLooks[lane].name;
      out += "\"><title>" + dayText(first) + (last > first ? " to " + dayText(last) : "") + ": " +
             std::to_string(slots[i][lane]) + " " + kLooks[lane].name + "</title>";
      appendShape(out, static_cast<Outcome>(lane), x, kTop + kLane * static_cast<double>(lane),
                  scale);
      out += "</g>";
    }
  }
  out += "</svg>";
}

void appendDayBars(std::string& out, const std::vector<DayCounts>& days) {
  constexpr double kHeight = 110, kAxis = 90;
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
  if (span.count() == static_cast<int64_t>(days.size()) && !span.empty())
    appendDayAxis(out, span, kAxis, (kRight - kLeft) / static_cast<double>(span.count()));
  for (size_t i = 0; i < bars.size(); ++i) {
    const Bar& bar = bars[i];
    const double x = kLeft + static_cast<double>(i) * barWidth;
    const double w = std::clamp(barWidth / 2 - 0.5, 0.5, 24.0);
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
    out += "<rect x=\"" + number(static_cast<double>(day - span.first) * w) + "\" y=\"" +
           number(kH - 0.5 - h) + "\" width=\"" + number(std::max(1.0, w - 0.5)) + "\" height=\"" +
           number(h) + "\"><title>" + dayText(day) + ": " + std::to_string(count) +
           "</title></rect>";
  }
  out += "</svg>";
}

void appendMarkLegend(std::string& out) {
  out += "<p class=\"legend\">";
  for (size_t i = 0; i < 5; ++i) {
    out += "<span><svg viewBox=\"0 0 16 16\" width=\"16\" height=\"16\" aria-hidden=\"true\">";
    appendShape(out, static_cast<Outcome>(i), 8, 8);
    out += "</svg> ";
    out += kLooks[i].name;
    out += "</span> ";
  }
  out += "<span><svg viewBox=\"0 0 20 20\" width=\"20\" height=\"20\" aria-hidden=\"true\">"
         "<circle cx=\"10\" cy=\"10\" r=\"8\" fill=\"none\" stroke=\"black\" "
         "stroke-dasharray=\"2 2\"/></svg> uncertain: read on a guess</span></p>";
}

} // namespace mivolog
