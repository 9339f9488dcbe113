/*
 * Turns chosen sessions of a log summary into an aligned text table or into JSON Lines, handing
 * the text to a caller's writer. The table goes through the sessions twice, first to measure the
 * columns and then to write rows and add up totals; notes on shared lines wait until the rows are
 * out. JSON needs one pass, as its objects do not depend on each other. The render functions run
 * the same writers into a string.
 */
#include "summary_view.h"

#include "log_time.h"
#include "text_escape.h"

#include <algorithm>
#include <array>
#include <optional>

namespace mivolog {

namespace {

// A stamp that does not parse gives nullopt rather than 0, so that callers can show "-" instead of
// a duration counted from a false time.
std::optional<int64_t> secondsOf(std::string_view stamp) {
  const std::optional<WrittenTime> time = parseTime(stamp);
  if (!time)
    return std::nullopt;
  return time->seconds;
}

std::optional<int64_t> secondsOf(const LogStamp& stamp) {
  if (stamp.empty())
    return std::nullopt;
  return stamp.time().seconds;
}

// Subtracts whole seconds: a start at 100 and an end at 160 give formatDuration(60). A missing
// start, or a missing end on a session that did end, gives "-".
std::string duration(const SessionSummary& session, const StampLookup& stampAt) {
  const std::optional<int64_t> start = secondsOf(session.start);
  if (!start)
    return "-";
  if (session.ending != Ending::Unfinished) {
    const std::optional<int64_t> end = secondsOf(session.end);
    return end ? formatDuration(*end - *start) : "-";
  }
  // Unfinished: at least until its last timestamp.
  std::optional<int64_t> last;
  if (session.lastStampedLine != 0 && stampAt)
    last = secondsOf(stampAt(session.lastStampedLine));
  // The session may have run on after its last stamp, so the figure is a lower bound and marked
  // ">=".
  return last ? ">=" + formatDuration(*last - *start) : "-";
}

// {3, 5} gives "3, 5" and an empty list gives "". The JSON objects put this text between brackets
// as it is, so the separator has to stay valid there.
std::string numberList(const std::vector<uint32_t>& numbers) {
  std::string out;
  for (uint32_t number : numbers)
    out.append(out.empty() ? "" : ", ").append(std::to_string(number));
  return out;
}

std::string howItEnded(const LogSummary& log, const SessionSummary& session) {
  std::string out;
  switch (session.ending) {
  case Ending::Exited:
    out = "status " + std::to_string(session.status);
    break;
  case Ending::Signal:
    out = "signal (255)";
    break;
  case Ending::Fatal: {
    const SessionExtra* extra = log.extraOf(session);
    // The message comes from the log, so it is escaped before it reaches a terminal. A fatal
    // session without an extra shows "fatal: " and nothing after it.
    out = "fatal: " + terminalText(extra != nullptr ? extra->fatalMessage : "");
    break;
  }
  case Ending::Unfinished:
    out = "unfinished";
    break;
  }
  // The extra is used here without a null check: `overlaps` may be true only for a session that
  // has one.
  if (log.overlaps(session))
    out += ", overlaps " + numberList(log.extraOf(session)->overlaps);
  return out;
}

// Only 1 takes the singular; 0 gives "0 sessions".
std::string plural(uint64_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

// The names go into the JSON as they are, unescaped, so scripts see any change to them. Unfinished
// leaves the switch for the last return, which also gives a value outside the enum a name.
const char* endingName(Ending ending) {
  switch (ending) {
  case Ending::Exited:
    return "exited";
  case Ending::Signal:
    return "signal";
  case Ending::Fatal:
    return "fatal";
  case Ending::Unfinished:
    break;
  }
  return "unfinished";
}

void writeTable(const LogSummary& log, const std::vector<size_t>& chosen,
                const StampLookup& stampAt, const TextWriter& write) {
  // Columns as wide as their widest cell, numbers to the right; the cells
  // are made twice, once to measure, so that no row is kept.
  constexpr size_t kColumns = 8;
  // The space after "#" stands over the overlap mark's place, so the header lines up with the
  // digits.
  const char* const headers[kColumns] = {"# ",     "start",  "took",  "stdout",
                                         "stderr", "errors", "swept", "sweep-fail"};
  auto cells = [&](const SessionSummary& s) {
    // Session 12 becomes "12 " when plain, "12*" when it overlaps and "12*?" when it is also
    // uncertain. The space in place of a missing "*" keeps the digits of plain and overlapping
    // sessions in line.
    return std::array<std::string, kColumns>{
        std::to_string(s.number) + (log.overlaps(s) ? "*" : " ") + (s.certain ? "" : "?"),
        terminalText(log.startText(s)),
        duration(s, stampAt),
        std::to_string(s.stdoutLines),
        std::to_string(s.stderrLines),
        std::to_string(s.errorRecords),
        std::to_string(s.swept),
        std::to_string(s.sweepFailures)};
  };
  // Starting from the header sizes makes the header fit as well, even when no session is chosen.
  std::array<size_t, kColumns> widths{};
  for (size_t c = 0; c < kColumns; ++c)
    widths[c] = std::string_view(headers[c]).size();
  for (size_t index : chosen) {
    const auto row = cells(log.sessions[index]);
    for (size_t c = 0; c < kColumns; ++c)
      widths[c] = std::max(widths[c], row[c].size());
  }
  auto writeRow = [&](const std::array<std::string, kColumns>& row, const std::string& ended) {
    std::string line;
    for (size_t c = 0; c < kColumns; ++c) {
      // The subtraction is unsigned and would wrap for a cell wider than its column. It holds
      // because each row was measured above, which needs `stampAt` to give the same answer both
      // times.
      const std::string pad(widths[c] - row[c].size(), ' ');
      // Only the start column is padded on the right; the others are padded on the left.
      line += c == 1 ? row[c] + pad : pad + row[c];
      line += "  ";
    }
    // The ending is last and unpadded, so a long fatal message does not widen the other rows.
    write(line + ended + "\n");
  };
  std::array<std::string, kColumns> header;
  std::copy(std::begin(headers), std::end(headers), header.begin());
  writeRow(header, "ended");

  struct Totals {
    uint64_t statusZero = 0, statusOther = 0, signal = 0, fatal = 0, unfinished = 0;
    uint64_t overlapping = 0, stdoutLines = 0, stderrLines = 0, errors = 0, swept = 0;
    uint64_t sweepFailures = 0, uncertain = 0;
    SharedLines unattributed;
  } totals;
  std::string notes;
  for (size_t index : chosen) {
    const SessionSummary& s = log.sessions[index];
    writeRow(cells(s), howItEnded(log, s));
    // Each session adds to one of these five counters, exits being split by whether the status is
    // 0. Overlapping and uncertain are counted apart from them, so a session can appear there too.
    totals.statusZero += s.ending == Ending::Exited && s.status == 0 ? 1 : 0;
    totals.statusOther += s.ending == Ending::Exited && s.status != 0 ? 1 : 0;
    totals.signal += s.ending == Ending::Signal ? 1 : 0;
    totals.fatal += s.ending == Ending::Fatal ? 1 : 0;
    totals.unfinished += s.ending == Ending::Unfinished ? 1 : 0;
    totals.overlapping += log.overlaps(s) ? 1 : 0;
    totals.uncertain += s.certain ? 0 : 1;
    totals.stdoutLines += s.stdoutLines;
    totals.stderrLines += s.stderrLines;
    totals.errors += s.errorRecords;
    totals.swept += s.swept;
    totals.sweepFailures += s.sweepFailures;
    const SessionExtra* extra = log.extraOf(s);
    if (extra != nullptr && extra->unattributed.any()) {
      std::vector<uint32_t> group;
      // Names only the sessions numbered below this one, then this one: session 7 with overlaps 5
      // and 9 gives "5, 7".
      for (uint32_t other : extra->overlaps) {
        if (other < s.number)
          group.push_back(other);
      }
      group.push_back(s.number);
      const SharedLines& u = extra->unattributed;
      // Shared lines have a sum of their own, apart from the line totals above, and are reported
      // at the end of the totals line.
      totals.unattributed.add(u);
      notes += "* sessions " + numberList(group) +
               " ran at once: " + plural(u.stdoutLines, "stdout line", "stdout lines") + ", " +
               plural(u.stderrLines, "stderr line", "stderr lines") + " and " +
               plural(u.errorRecords, "error record", "error records") +
               " that more than one of them could have written are counted to none.\n";
    }
  }
  // The explanations of the marks appear only if some chosen session carries the mark.
  std::string out;
  if (totals.overlapping > 0)
    out += "* overlaps: another launcher wrote to the log while this session ran.\n";
  out += notes;
  if (totals.uncertain > 0)
    out += "? uncertain: two launchers ran at once and the log cannot tell which wrote some of "
           "their lines; the status, end and counts shown are the likelier reading.\n";
  // All of 3 sessions chosen gives "3 sessions"; 2 of them gives "2 of 3 sessions".
  const std::string of = chosen.size() == log.sessions.size()
                             ? plural(chosen.size(), "session", "sessions")
                             : std::to_string(chosen.size()) + " of " +
                                   plural(log.sessions.size(), "session", "sessions");
  out += "total: " + of + " (" + std::to_string(totals.statusZero) + " status 0, " +
         std::to_string(totals.statusOther) + " other status, " + std::to_string(totals.signal) +
         " signal, " + std::to_string(totals.fatal) + " fatal, " +
         std::to_string(totals.unfinished) + " unfinished, " + std::to_string(totals.overlapping) +
         " overlapping); " + plural(totals.stdoutLines, "stdout line", "stdout lines") + ", " +
         plural(totals.stderrLines, "stderr line", "stderr lines") + ", " +
         plural(totals.errors, "error record", "error records") + ", " +
         std::to_string(totals.swept) + " swept, " +
         plural(totals.sweepFailures, "sweep failure", "sweep failures");
  // The three kinds are added into one figure: 2 stdout lines and 1 stderr line are reported as 3
  // lines, and a sum of 0 adds nothing.
  const uint64_t unattributed = totals.unattributed.stdoutLines + totals.unattributed.stderrLines +
                                totals.unattributed.errorRecords;
  if (unattributed > 0)
    out += "; " + plural(unattributed, "line", "lines") + " of overlapping sessions not attributed";
  out += "\n";
  write(out);
}

std::string renderTable(const LogSummary& log, const std::vector<size_t>& chosen,
                        const StampLookup& stampAt) {
  std::string out;
  // The lambda holds a reference to `out`, which is fine because writeTable is done with it before
  // it returns.
  writeTable(log, chosen, stampAt, [&out](std::string_view text) { out.append(text); });
  return out;
}

void writeJsonLines(const LogSummary& log, const std::vector<size_t>& chosen,
                    const TextWriter& write) {
  std::string out;
  for (size_t index : chosen) {
    // One buffer serves all the objects; clearing it keeps the previous object from being written
    // again.
    out.clear();
    const SessionSummary& s = log.sessions[index];
    const SessionExtra* extra = log.extraOf(s);
    out += "{\"session\":" + std::to_string(s.number) + ",\"start\":";
    appendJsonString(out, log.startText(s));
    out += ",\"end\":";
    const std::string end = log.endText(s);
    // An unfinished session has a null end whatever endText gives, so a script cannot take its
    // last known time for an end.
    if (s.ending == Ending::Unfinished || end.empty())
      out += "null";
    else
      appendJsonString(out, end);
    out += ",\"ended\":\"";
    out += endingName(s.ending);
    out += "\",\"status\":";
    // Fatal and unfinished sessions get null, so that a stored status is not read as an exit
    // status.
    out += s.ending == Ending::Exited || s.ending == Ending::Signal ? std::to_string(s.status)
                                                                    : "null";
    out += ",\"stdout_lines\":" + std::to_string(s.stdoutLines) +
           ",\"stderr_lines\":" + std::to_string(s.stderrLines) +
           ",\"error_records\":" + std::to_string(s.errorRecords) +
           ",\"swept\":" + std::to_string(s.swept) +
           ",\"sweep_failures\":" + std::to_string(s.sweepFailures) + ",\"fatal_message\":";
    // Null means the session did not end fatally; a fatal one without an extra gets an empty
    // string, which keeps the two apart.
    if (s.ending == Ending::Fatal)
      appendJsonString(out, extra != nullptr ? extra->fatalMessage : "");
    else
      out += "null";
    out += ",\"overlaps\":[";
    out += extra != nullptr ? numberList(extra->overlaps) : "";
    out += "],\"certain\":";
    out += s.certain ? "true" : "false";
    out += "}\n";
    // Each call passes one whole object with its newline, so a writer never gets part of a line.
    write(out);
  }
}

std::string renderJsonLines(const LogSummary& log, const std::vector<size_t>& chosen) {
  std::string out;
  writeJsonLines(log, chosen, [&out](std::string_view text) { out.append(text); });
  return out;
}

} // namespace mivolog
