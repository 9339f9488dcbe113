/*
 * Gathers chosen sessions of several logs into totals, facts per log and a bounded list of rows,
 * for the page writer to read. A log's place in the constructor's paths is its `file` number, by
 * which later calls find its entry. A session taken is counted in full before the caps are looked
 * at, so the totals hold even when its row is left out. Sessions that failed or are uncertain also
 * get their lines, fetched through the callback given at construction.
 */
#include "report_view.h"

#include "session_cells.h"
#include "session_select.h"
#include "text_escape.h"

#include <algorithm>

namespace mivolog {

namespace {

// The offset a stamp's text ends with: "Z" or "+08:00"; empty when none.
std::string_view zoneOf(std::string_view stamp) {
  if (stamp.ends_with('Z') || stamp.ends_with('z'))
    return stamp.substr(stamp.size() - 1);
  if (stamp.size() >= 6 && (stamp[stamp.size() - 6] == '+' || stamp[stamp.size() - 6] == '-'))
    return stamp.substr(stamp.size() - 6);
  return {};
}

int64_t offsetSeconds(std::string_view zone) {
  if (zone.size() != 6)
    return 0;
  // Reads the digits by their places in a zone of six characters: "-05:30" is 330 minutes and
  // gives -19800. "Z" or no zone has given 0 above.
  const int64_t minutes =
      ((zone[1] - '0') * 10 + (zone[2] - '0')) * 60 + (zone[4] - '0') * 10 + (zone[5] - '0');
  return (zone[0] == '-' ? -60 : 60) * minutes;
}

constexpr size_t kMaxZones = 8;

} // namespace

ReportBuilder::ReportBuilder(const std::vector<std::string>& paths, ShowLines showLines)
    : showLines_(std::move(showLines)) {
  logs_.resize(paths.size());
  for (size_t i = 0; i < paths.size(); ++i)
    logs_[i].name = paths[i] == "-" ? "standard input" : paths[i]; // escaped when written
}

void ReportBuilder::logRead(uint32_t file, const LogPass& pass) {
  ReportLog& log = logs_[file];
  log.sessions = pass.summary.sessionCount;
  log.bytes = pass.summary.bytes;
  log.notes = pass.notes;
}

void ReportBuilder::logFailed(uint32_t file, const std::string& failure) {
  logs_[file].failure = failure;
}

void ReportBuilder::take(const LogSummary& log, size_t index, uint32_t file) {
  const SessionSummary& s = log.sessions[index];
  ++chosen_;
  days_.take(log, s);
  const Outcome outcome = outcomeOf(log, s);
  ++outcomes_[static_cast<size_t>(outcome)];
  uncertain_ += s.certain ? 0 : 1;
  const std::vector<Doubt>& doubts = log.doubtsOf(s);
  // A session with two doubts of one kind counts once under that reason, so these are numbers of
  // sessions, not of doubts.
  bool counted[kDoubtWhyCount] = {};
  for (const Doubt& doubt : doubts) {
    const size_t why = static_cast<size_t>(doubt.why);
    uncertainBy_[why] += counted[why] ? 0 : 1;
    counted[why] = true;
  }
  ReportLog& source = logs_[file];
  ++source.chosen;
  source.uncertain += s.certain ? 0 : 1;
  source.overlapping += log.overlaps(s) ? 1 : 0;
  // Made in a buffer kept from session to session: a log of short
  // sessions is mostly this.
  std::string& start = start_;
  start.clear();
  if (!s.start.empty())
    s.start.appendText(start);
  else
    start = log.startText(s);
  // First and last go by the order of the calls, not by comparing times.
  if (source.firstStart.empty())
    source.firstStart = start;
  source.lastStart = start;
  const std::string_view zone = zoneOf(start);
  if (!zone.empty() && source.zones.size() < kMaxZones &&
      std::find(source.zones.begin(), source.zones.end(), zone) == source.zones.end())
    source.zones.emplace_back(zone);

  const bool wantsLines = outcome != Outcome::Ok || !s.certain;
  // Sessions that ended well and are certain stop at 1500 rows, which leaves at least 1500 of the
  // 3000 to the others.
  if (rows_.size() >= kMaxRows || (!wantsLines && okRows_ >= kMaxOkRows)) {
    ++rowsLeftOut_;
    failedRowsLeftOut_ += wantsLines ? 1 : 0;
    return;
  }
  okRows_ += wantsLines ? 0 : 1;
  // The reference is used to the end of the call, so the callback below must not add rows: growing
  // the vector could move this one.
  ReportRow& row = rows_.emplace_back();
  row.file = file;
  row.number = s.number;
  row.outcome = outcome;
  row.certain = s.certain;
  for (const Doubt& doubt : doubts)
    row.doubt.append(row.doubt.empty() ? "" : "; ").append(doubtLabel(doubt));
  if (isFailed(log, s) && !readsFailed(s))
    row.mayHaveFailed = failedReason(log, s);
  row.overlaps = log.overlaps(s);
  if (const std::optional<WrittenTime> time = startTime(log, s)) {
    row.dated = true;
    // Adding the written offset turns the parsed time back into the clock the log showed: 02:35:08
    // with "+08:00" gives 10:35:08.
    row.localSeconds = time->seconds + offsetSeconds(zoneOf(start));
  }
  row.start = start;
  appendTook(row.took, s, nullptr);
  FatalMessageText fatalText;
  row.ended.assign(howItEnded(row.ended, log, s, fatalText));
  row.gloss = fatalGloss(log, s);
  row.stdoutLines = s.stdoutLines;
  row.stderrLines = s.stderrLines;
  row.errorRecords = s.errorRecords;
  row.swept = s.swept;
  row.sweepFailures = s.sweepFailures;
  if (!wantsLines)
    return;
  // Its lines, up to the caps (glosses and notes, indented, go with their
  // line); what is past them only counted.
  size_t shownLines = 0;
  // Both outlive a single call of the writer, since a line may arrive in several pieces. Whether
  // to keep it is settled at its start and holds for its other pieces and the indented lines after
  // it.
  bool keeping = true, lineStart = true;
  const bool read =
      lineBytes_ < kMaxLineBytes && showLines_(log, s, file, [&](std::string_view text) {
        for (size_t at = 0; at < text.size();) {
          size_t end = text.find('\n', at);
          end = end == std::string_view::npos ? text.size() : end + 1;
          const std::string_view piece = text.substr(at, end - at);
          at = end;
          const bool starts = lineStart;
          lineStart = piece.ends_with('\n');
          if (starts && !piece.starts_with("    ")) {
            keeping = shownLines < kMaxLinesPerSession &&
                      row.lines.size() + piece.size() <= kMaxLineBytesPerSession &&
                      lineBytes_ + piece.size() <= kMaxLineBytes;
            if (keeping)
              ++shownLines;
            else
              ++row.linesLeftOut;
          }
          if (keeping) {
            row.lines.append(piece);
            lineBytes_ += piece.size();
          }
        }
      });
  // `read` is false both when the log could not be read and when the total cap stopped the
  // attempt; the bytes used so far tell which.
  row.linesUnread = !read && lineBytes_ < kMaxLineBytes;
  row.linesOverCap = !read && !row.linesUnread;
}

void ReportBuilder::write(const ErrorGroups& groups, const TextWriter& out) const {
  writeReportPage(*this, groups, out);
}

} // namespace mivolog
