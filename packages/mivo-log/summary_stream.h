// The summary views of a log read in batches of sessions: the filters
// applied to each batch as it comes, rows written at once, --last keeping
// only its N sessions.
#pragma once

#include "last_window.h"
#include "options.h"
#include "session_summary.h"
#include "summary_json.h"
#include "summary_table.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace mivolog {

class SummaryStream {
public:
  /// The table, or JSON Lines with --json, of the sessions that `options`
  /// choose, written to `write`.
  SummaryStream(const Options& options, StampLookup stampAt, TextWriter write);

  /// Takes the next batch of final sessions.
  void batch(const LogSummary& batch);

  /// Ends the output (the table's notes and totals, of `sessionCount`
  /// sessions in all) and returns how many sessions it wrote; when none,
  /// it writes nothing.
  uint64_t finish(uint64_t sessionCount);

  /// Writes out what is gathered (rows go out some kilobytes at a time).
  void flush();

  /// With several logs: a column (`nameWidth` wide) or field naming each
  /// session's log; call beginFile() before each log's batches.
  void nameFiles(size_t nameWidth);

  /// With --last counted beforehand: the chosen sessions taken, as they
  /// come (made with options without --last).
  void setWindow(const ChosenWindow& window) { window_ = window; }
  void beginFile(std::string_view name);

private:
  void write(const LogSummary& log, const std::vector<size_t>& chosen);

  Options filters_; // --last apart
  std::optional<uint64_t> last_;
  std::optional<ChosenWindow> window_;
  TextWriter write_;
  TableWriter table_;
  JsonLinesWriter json_;
  std::vector<size_t> chosen_;        // kept from batch to batch
  std::deque<LogSummary> kept_;       ///< --last: one session each
  std::deque<std::string> keptFiles_; ///< --last: their logs' names, with nameFiles
  bool namesFiles_ = false;
  std::string file_;
  uint64_t written_ = 0;
};

/// Session `index` of `log` alone, with what it has beyond the summary.
LogSummary sessionAlone(const LogSummary& log, size_t index);

} // namespace mivolog
