// `mivo-log report`: one self-contained HTML page of the chosen sessions
// of one or more logs, a picture first. What it keeps while the logs are
// read is bounded (rows, lines, days), whatever their size.
#pragma once

#include "day_counts.h"
#include "error_groups.h"
#include "log_input.h"
#include "session_summary.h"
#include "view_output.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mivolog {

/// One session as the report's table and picture show it, its texts as
/// written (escaped only when the page is written).
struct ReportRow {
  uint32_t file = 0, number = 0;
  Outcome outcome = Outcome::Ok;
  bool certain = true, overlaps = false, dated = false;
  int64_t localSeconds = 0; ///< its start on the wall clock it wrote
  std::string start, took, ended, gloss;
  std::string doubt;         ///< uncertain: its reasons, as the table's note names them
  std::string mayHaveFailed; ///< chosen as failed only on a reading in doubt: why
  uint64_t stdoutLines = 0, stderrLines = 0, errorRecords = 0, swept = 0, sweepFailures = 0;
  std::string lines;         ///< failed or uncertain: its lines as show gives them, cut
  uint64_t linesLeftOut = 0; ///< lines past the caps
  bool linesUnread = false;  ///< its log could not be read again
  bool linesOverCap = false; ///< not read: the cap on lines in all was reached
};

/// What the report says of each log read.
struct ReportLog {
  std::string name;
  std::string failure; ///< why it could not be used; empty when read
  uint64_t sessions = 0, bytes = 0, chosen = 0, uncertain = 0, overlapping = 0;
  std::string firstStart, lastStart;
  std::vector<std::string> zones; ///< the offsets its starts wrote ("+08:00", "Z")
  std::vector<std::string> notes;
};

class ReportBuilder {
public:
  /// Rows kept: every session up to kMaxRows, but sessions that ended well
  /// only up to kMaxOkRows, so that the failed ones keep their rows.
  static constexpr size_t kMaxRows = 3000;
  static constexpr size_t kMaxOkRows = 1500;
  /// Lines shown of one session, and in all.
  static constexpr size_t kMaxLinesPerSession = 60;
  static constexpr size_t kMaxLineBytesPerSession = 16 * 1024;
  static constexpr size_t kMaxLineBytes = 768 * 1024;
  /// The error groups shown, most texts first.
  static constexpr size_t kMaxGroups = 25;

  /// Hands a session's lines, as show gives them with --english, to
  /// `write`; false when its log cannot be read again.
  using ShowLines = std::function<bool(const LogSummary& log, const SessionSummary& session,
                                       uint32_t file, const TextWriter& write)>;

  /// A report of the logs `paths`, in that order.
  ReportBuilder(const std::vector<std::string>& paths, ShowLines showLines);

  /// Log `file` was read (`pass`), or could not be used.
  void logRead(uint32_t file, const LogPass& pass);
  void logFailed(uint32_t file, const std::string& failure);

  /// Takes a chosen session: `index` of `log`, of log `file`.
  void take(const LogSummary& log, size_t index, uint32_t file);

  /// The page, with the error groups of the chosen sessions.
  void write(const ErrorGroups& groups, const TextWriter& out) const;

  const std::vector<ReportRow>& rows() const { return rows_; }
  const std::vector<ReportLog>& logs() const { return logs_; }
  const DayTally& days() const { return days_; }
  uint64_t chosen() const { return chosen_; }
  uint64_t rowsLeftOut() const { return rowsLeftOut_; }
  uint64_t failedRowsLeftOut() const { return failedRowsLeftOut_; }
  uint64_t count(Outcome outcome) const { return outcomes_[static_cast<size_t>(outcome)]; }
  uint64_t uncertain() const { return uncertain_; }
  /// Uncertain sessions with reason `why` (one session may have several).
  uint64_t uncertainBy(DoubtWhy why) const { return uncertainBy_[static_cast<size_t>(why)]; }

private:
  ShowLines showLines_;
  std::vector<ReportLog> logs_;
  std::vector<ReportRow> rows_;
  DayTally days_;
  uint64_t chosen_ = 0, rowsLeftOut_ = 0, failedRowsLeftOut_ = 0, uncertain_ = 0;
  uint64_t outcomes_[5] = {};
  uint64_t uncertainBy_[kDoubtWhyCount] = {};
  size_t okRows_ = 0, lineBytes_ = 0;
  std::string start_;
};

/// The page of `report` (see ReportBuilder::write).
void writeReportPage(const ReportBuilder& report, const ErrorGroups& groups, const TextWriter& out);

} // namespace mivolog
