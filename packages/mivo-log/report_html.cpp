// The report's page: what was read, the picture, the error groups, the
// sessions. Every text from a log goes through html_text.
#include "report_view.h"

#include "errors_view.h"
#include "gloss_table.h"
#include "html_text.h"
#include "report_svg.h"
#include "session_cells.h"

#include <algorithm>

namespace mivolog {

namespace {

// No request leaves the page, whatever it holds: nothing but its own
// inline style may load.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Mivo launcher sessions</title>\n<style>\n"
    "body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#111;max-width:1200px}\n"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}\n"
    "table{border-collapse:collapse;margin:.4em 0}td,th{padding:2px 8px;text-align:left;"
    "vertical-align:top;border-bottom:1px solid #e4e4e4}th{background:#f3f3f3;white-space:nowrap}\n"
    "td.w{overflow-wrap:anywhere}\n"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}td.t{white-space:nowrap}\n"
    "pre{white-space:pre-wrap;word-break:break-all;background:#f7f7f7;padding:6px;margin:4px 0;"
    "font-size:12px}\n"
    "svg{font:11px system-ui,sans-serif}svg.timeline,svg.days{width:100%;height:auto}\n"
    "svg .lane{fill:#333}svg .axis text{fill:#333}rect.all{fill:#bbb}rect.bad{fill:#D55E00}\n"
    "svg.volume rect{fill:#555}\n"
    "tr.failed td:first-child,tr.signal td:first-child,tr.fatal td:first-child,"
    "tr.unfinished td:first-child{border-left:4px solid #D55E00}\n"
    "tr.uncertain td:first-child{border-left:4px dashed #000}\n"
    ".legend span{margin-right:1.2em;white-space:nowrap}.legend svg{vertical-align:middle}\n"
    ".note{color:#444}.gloss{color:#555;font-style:italic}.doubt{color:#444}\n"
    "</style>\n</head>\n<body>\n";

// Moves to the next unit only at ten of it, so that a rounded figure keeps at least two digits.
// Division cuts off the rest: 10239 is still given in bytes, 10240 becomes 10 KiB, 10485759
// becomes 10239 KiB and 10485760 becomes 10 MiB. There is no larger unit.
std::string sizeText(uint64_t bytes) {
  if (bytes < 10 * 1024)
    return counted(bytes, "byte", "bytes");
  if (bytes < 10 * 1024 * 1024)
    return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

// Puts text in as it stands, so the caller must pass finished HTML: some cells hold markup, such
// as a drawing or a details element. The class picks the style in kHead: n aligns numbers to the
// right, t keeps a time on one line, and the default w may break anywhere, so a long path does not
// widen the table. numeric wins over time.
void cell(std::string& out, const std::string& text, bool numeric = false, bool time = false) {
  out += numeric ? "<td class=\"n\">" : time ? "<td class=\"t\">" : "<td class=\"w\">";
  out += text;
  out += "</td>";
}

// Writes a row per log and gathers remarks along the way in notes, which can only be printed once
// the table is closed. The entries of notes are HTML already and go into the list unescaped, so
// whatever is added has to be escaped first.
void appendSummary(std::string& out, const ReportBuilder& report) {
  const std::vector<ReportLog>& logs = report.logs();
  out += "<section id=\"read\">\n<h2>The logs read</h2>\n<table>\n<tr><th>log</th>"
         "<th>sessions</th><th>chosen</th><th>size</th><th>first start</th><th>last start</th>"
         "<th>time zones</th></tr>\n";
  std::vector<std::string> notes;
  for (const ReportLog& log : logs) {
    std::string name;
    appendLogText(name, log.name);
    out += "<tr class=\"log\">";
    cell(out, name);
    if (!log.failure.empty()) {
      std::string failure;
      appendHtml(failure, log.failure); // its log's name escaped for a terminal already
      // Six columns are spanned because the table has seven and the name fills one; a column added
      // to the header has to be added here too. The continue also skips the notes and the overlap
      // count of a log that could not be read.
      out += "<td colspan=\"6\">not read: " + failure + "</td></tr>\n";
      continue;
    }
    cell(out, std::to_string(log.sessions), true);
    cell(out, std::to_string(log.chosen), true);
    cell(out, sizeText(log.bytes), true);
    std::string first, last, zones;
    appendLogText(first, log.firstStart);
    appendLogText(last, log.lastStart);
    for (const std::string& zone : log.zones) {
      zones += zones.empty() ? "" : ", ";
      appendLogText(zones, zone);
    }
    cell(out, first.empty() ? "-" : first);
    cell(out, last.empty() ? "-" : last);
    cell(out, zones.empty() ? "-" : zones);
    out += "</tr>\n";
    for (const std::string& note : log.notes) {
      // The log's name leads a note only when there are several logs to tell apart. It was escaped
      // above and must not be escaped again.
      std::string text = logs.size() > 1 ? name + ": " : std::string();
      appendLogText(text, note);
      notes.push_back(text + ".");
    }
    if (log.overlapping > 0)
      notes.push_back(
          (logs.size() > 1 ? name + ": " : std::string()) +
          counted(log.overlapping, "session overlaps", "sessions overlap") +
          " another (marked *): another session had not ended when it began, two launchers "
          "at once or one killed before it ended; the log cannot tell which.");
  }
  out += "</table>\n";
  // The five outcomes add up to the number of sessions. The uncertain ones stand after the
  // semicolon because they are counted among those five already.
  out += "<p id=\"counts\"><b>" + counted(report.chosen(), "session", "sessions") +
         "</b>: " + std::to_string(report.count(Outcome::Ok)) + " ok, " +
         std::to_string(report.count(Outcome::Failed)) + " failed, " +
         std::to_string(report.count(Outcome::Signal)) + " signal, " +
         std::to_string(report.count(Outcome::Fatal)) + " fatal, " +
         std::to_string(report.count(Outcome::Unfinished)) + " unfinished; " +
         std::to_string(report.uncertain()) + " uncertain.</p>\n";
  if (report.uncertain() > 0) {
    std::string note = counted(report.uncertain(), "session is", "sessions are") +
                       " uncertain (marked ?): the status, end and counts shown are the likelier "
                       "reading, not a fact. Why, by reason:";
    // Walks the reasons by number, which needs the values of DoubtWhy to run from 0 to
    // kDoubtWhyCount - 1 without a gap. Reasons that apply to no session are left out.
    for (size_t i = 0; i < kDoubtWhyCount; ++i) {
      const DoubtWhy why = static_cast<DoubtWhy>(i);
      if (report.uncertainBy(why) == 0)
        continue;
      // The entry speaks for a reason and not for one session, so only why is set before
      // doubtMeaning words it.
      Doubt doubt;
      doubt.why = why;
      note += std::string(" ") + doubtName(why) + " " + std::to_string(report.uncertainBy(why)) +
              " (" + doubtMeaning(doubt) + ");";
    }
    // Turns the semicolon after the last reason into the full stop of the sentence.
    note.back() = '.';
    notes.push_back(note);
  }
  if (const std::string note = pastCapNote(report.days()); !note.empty())
    notes.push_back(note + ".");
  if (report.days().undated() > 0)
    notes.push_back(counted(report.days().undated(), "session has", "sessions have") +
                    " no day: the start its header wrote is not a time.");
  if (!notes.empty()) {
    out += "<ul class=\"note\">\n";
    for (const std::string& note : notes)
      out += "<li>" + note + "</li>\n";
    out += "</ul>\n";
  }
  out += "<p class=\"note\">ok: exited with status 0, with no error record and no sweep failure; "
         "failed: exited with another status, or with an error record or a sweep failure; "
         "signal: the updater was ended by a signal (status 255); fatal: the launcher stopped "
         "before or while starting the updater (status 1); unfinished: the log has no closing "
         "block for it (killed, or still running).</p>\n</section>\n";
}

// Draws a mark per session only when each one has a row. Once rows were left out, a timeline made
// from them would lack sessions without showing it, so the day counts are drawn instead. The bars
// below come from the day counts in both cases.
void appendPicture(std::string& out, const ReportBuilder& report, const DaySpan& span,
                   const std::vector<DayCounts>& days, const std::vector<std::string>& names) {
  out += "<section id=\"picture\">\n<h2>Sessions over time</h2>\n";
  appendMarkLegend(out);
  if (report.rowsLeftOut() == 0) {
    appendTimeline(out, report.rows(), span, names);
  } else {
    // More sessions than rows: the picture from the counts of every day.
    appendSlotTimeline(out, days, span);
    out += "<p class=\"note\">" + counted(report.chosen(), "session", "sessions") +
           ", too many for a mark each: a mark for each kind of end in each stretch of days, "
           "larger for more sessions.</p>\n";
  }
  out += "<h3>Per day: sessions (grey) and those not ok (dark)</h3>\n";
  appendDayBars(out, days);
  out += "</section>\n";
}

void appendGroups(std::string& out, const ErrorGroups& groups, const DaySpan& span) {
  out += "<section id=\"errors\">\n<h2>Error texts, grouped</h2>\n";
  const std::vector<const ErrorGroup*> sorted = groups.sorted();
  // Both conditions are needed: texts can have been counted without belonging to a group, and the
  // sentence below would then be untrue. In that case the table stays empty and the note on texts
  // not grouped explains it.
  if (sorted.empty() && groups.texts() == 0) {
    out += "<p>No error texts in the sessions chosen.</p>\n</section>\n";
    return;
  }
  // Decides on the logs column for the header and for the cells of each row alike; if the two
  // differed, the cells would slip under the wrong headings.
  const bool files = groups.countsFiles();
  out += std::string("<table>\n<tr><th>kind</th><th>count</th>") + (files ? "<th>logs</th>" : "") +
         "<th>sessions</th><th>first</th><th>last</th><th>per day</th><th>text</th></tr>\n";
  const size_t shown = std::min(sorted.size(), ReportBuilder::kMaxGroups);
  for (size_t i = 0; i < shown; ++i) {
    const ErrorGroup& group = *sorted[i];
    out += "<tr class=\"group\">";
    cell(out, errorKindName(group.kind));
    cell(out, std::to_string(group.count), true);
    if (files)
      cell(out, std::to_string(group.files), true);
    cell(out, std::to_string(group.sessions.count()), true);
    cell(out, group.first.empty() ? "-" : group.first.text(), false, true);
    cell(out, group.last.empty() ? "-" : group.last.text(), false, true);
    std::string volume;
    appendGroupVolume(volume, group, span);
    // Despite its name the field is printed as a number of texts, not of days. The remark tells
    // why the bars can hold fewer texts than the count column.
    if (group.daysLeftOut > 0)
      volume += "<br>" + counted(group.daysLeftOut, "text", "texts") + " of days not counted";
    cell(out, volume);
    std::string text;
    appendLogText(text, group.example);
    // Looks the gloss up by the text as logged, not by the escaped copy, whose characters may
    // differ from those the gloss table knows. A text may have several glosses, each on a line of
    // its own, or none.
    for (const GlossRow* gloss : glossesOfError(group.kind, group.example)) {
      text += "<br><span class=\"gloss\">en: ";
      appendHtml(text, gloss->english);
      text += "</span>";
    }
    cell(out, text);
    out += "</tr>\n";
  }
  out += "</table>\n";
  if (sorted.size() > shown)
    out += "<p class=\"note\">And " + counted(sorted.size() - shown, "more group", "more groups") +
           " (mivo-log errors lists them all).</p>\n";
  if (groups.overflowTexts() > 0)
    out += "<p class=\"note\">And " + counted(groups.overflowTexts(), "more text", "more texts") +
           " of other shapes, not grouped.</p>\n";
  out += "</section>\n";
}

// Writes the table row by row and hands the page on in pieces, as this part can be far larger than
// the rest. On entry out still holds the sections before it, which leave with the first piece; on
// return it holds a remainder that the caller has to write.
void appendSessions(std::string& out, const ReportBuilder& report,
                    const std::vector<std::string>& names, const TextWriter& write) {
  const bool files = names.size() > 1;
  out += std::string("<section id=\"sessions\">\n<h2>The sessions</h2>\n<p class=\"note\">The "
                     "rows of failed and uncertain sessions open to their lines, as mivo-log "
                     "show --english gives them.</p>\n<table>\n<tr>") +
         (files ? "<th>log</th>" : "") +
         "<th>#</th><th>start</th><th>took</th><th>stdout</th><th>stderr</th><th>errors</th>"
         "<th>swept</th><th>sweep-fail</th><th>ended</th></tr>\n";
  uint64_t linesOverCap = 0;
  for (const ReportRow& row : report.rows()) {
    out += "<tr class=\"session ";
    // The outcome's name doubles as the CSS class that the rules in kHead match, so the two have
    // to agree. A failed row that is also uncertain gets the dashed black border, because that
    // rule comes later in the style sheet.
    out += outcomeName(row.outcome);
    out += row.certain ? "" : " uncertain";
    out += "\">";
    if (files) {
      std::string name;
      // row.file is an index into the report's logs, and names has an entry for each of them in
      // the same order, including logs that could not be read. Leaving one out would put sessions
      // under the wrong log.
      appendLogText(name, names[row.file]);
      cell(out, name);
    }
    // The marks follow the number as in the table on the terminal: 12*? is session 12, which
    // overlaps another and is read on a guess.
    cell(out, std::to_string(row.number) + (row.overlaps ? "*" : "") + (row.certain ? "" : "?"),
         true);
    out += "<td class=\"t\">";
    appendLogText(out, row.start);
    out += "</td>";
    cell(out, row.took, true);
    cell(out, std::to_string(row.stdoutLines), true);
    cell(out, std::to_string(row.stderrLines), true);
    cell(out, std::to_string(row.errorRecords), true);
    cell(out, std::to_string(row.swept), true);
    cell(out, std::to_string(row.sweepFailures), true);
    std::string ended;
    appendHtml(ended, row.ended); // escaped for a terminal already
    if (!row.gloss.empty()) {
      ended += "<br><span class=\"gloss\">";
      // Drops the indent the gloss carries. A gloss that is not empty must hold something besides
      // spaces, since substr throws when nothing else is found.
      appendHtml(ended, row.gloss.substr(row.gloss.find_first_not_of(' ')));
      ended += "</span>";
    }
    if (!row.doubt.empty()) {
      ended += "<br><span class=\"doubt\">uncertain: ";
      appendLogText(ended, row.doubt);
      ended += "</span>";
    }
    if (!row.mayHaveFailed.empty()) {
      ended += "<br><span class=\"doubt\">";
      appendLogText(ended, row.mayHaveFailed);
      ended += "</span>";
    }
    // Past the cap on lines in all, rows no longer open: the note below
    // the table says so once.
    const bool opens = (row.outcome != Outcome::Ok || !row.certain) && !row.linesOverCap;
    // Counts rows, not lines: the field of the row is a flag, the local variable a total for the
    // note below the table.
    linesOverCap += row.linesOverCap ? 1 : 0;
    if (opens) {
      std::string lines;
      if (row.linesUnread)
        lines = "(its lines cannot be shown: the log was read once, as standard input or a pipe "
                "is, or replaced since)";
      else
        appendHtml(lines, row.lines);
      if (row.linesLeftOut > 0)
        lines += "(and " + counted(row.linesLeftOut, "more line", "more lines") +
                 ": mivo-log show " + std::to_string(row.number) + " gives them all)\n";
      // The whole cell becomes the summary, so the end, the gloss and the doubts stay visible
      // while the row is closed. A details element opens without a script, which the page's own
      // policy would block.
      ended = "<details><summary>" + ended + "</summary><pre>" + lines + "</pre></details>";
    }
    cell(out, ended);
    out += "</tr>\n";
    // Checked after a complete row, so that memory stays near kFlushBytes however many rows there
    // are. out is cleared at once, so write must have used or copied the text by the time it
    // returns.
    if (out.size() >= kFlushBytes) {
      write(out);
      out.clear();
    }
  }
  out += "</table>\n";
  if (linesOverCap > 0)
    out += "<p class=\"note\">The lines of " +
           counted(linesOverCap, "more failed or uncertain session are",
                   "more failed or uncertain sessions are") +
           " not shown: the report shows " + std::to_string(ReportBuilder::kMaxLineBytes / 1024) +
           " KiB of lines in all (mivo-log show N gives them).</p>\n";
  // The same count that makes appendPicture give up single marks. The limits are printed from the
  // constants, so the sentence follows when they change.
  if (report.rowsLeftOut() > 0)
    out += "<p class=\"note\">" + counted(report.rowsLeftOut(), "session has", "sessions have") +
           " no row (" + std::to_string(report.failedRowsLeftOut()) +
           " of them not ok): the report keeps " + std::to_string(ReportBuilder::kMaxRows) +
           " rows, of which " + std::to_string(ReportBuilder::kMaxOkRows) +
           " at most for sessions that ended ok. mivo-log with the same filters lists them "
           "all.</p>\n";
  out += "</section>\n";
}

} // namespace

// Builds the page from top to bottom in one string. Only appendSessions writes before the end, so
// the sections ahead of it are held in memory in full.
void writeReportPage(const ReportBuilder& report, const ErrorGroups& groups,
                     const TextWriter& write) {
  std::vector<std::string> names;
  for (const ReportLog& log : report.logs())
    names.push_back(log.name);
  const std::vector<DayCounts> days = report.days().days();
  DaySpan span;
  // Takes the first and last entries as the ends of the span, which relies on days being in order
  // of date. Without dated sessions the span keeps its defaults. The timeline and the bars of each
  // error group share it, so that they cover the same days.
  if (!days.empty()) {
    span.first = days.front().day;
    span.last = days.back().day;
  }
  std::string out(kHead);
  out += "<h1>Mivo launcher sessions</h1>\n";
  appendSummary(out, report);
  appendPicture(out, report, span, days, names);
  appendGroups(out, groups, span);
  appendSessions(out, report, names, write);
  out += "<p class=\"note\">Made by mivo-log report. Times are as each log wrote them, in the "
         "user's own time zone.</p>\n</body>\n</html>\n";
  // Sends what has gathered since the last piece, or the whole page if it was too small to be
  // split.
  write(out);
}

} // namespace mivolog
