// The table of a log's sessions, for people: a row per session as it comes,
// the notes and totals at the end.
#pragma once

#include "session_cells.h"
#include "session_summary.h"
#include "view_output.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mivolog {

/// The table of `writeTable`, written as sessions come: the header before
/// the first row, each row at once (columns of fixed widths), the notes and
/// the totals at the end.
class TableWriter {
public:
  /// With `english`, each fatal stop's row is followed by its gloss; with
  /// `failedReason`, a row whose reading does not fail says why --failed
  /// picked it ("may have failed: ...").
  TableWriter(StampLookup stampAt, bool english, TextWriter write, bool failedReason = false);
  /// Rows for the sessions `chosen` (indices) of `log`.
  void rows(const LogSummary& log, const std::vector<size_t>& chosen);
  /// The notes, and the totals of `chosenCount` rows of `sessionCount`;
  /// everything written out.
  void end(uint64_t chosenCount, uint64_t sessionCount);
  /// Writes out the rows gathered so far (they go out some kilobytes at a time).
  void flush();
  /// With several logs: a first column `width` wide, the log's name, set by
  /// setFile() for the rows that follow.
  void showFileColumn(size_t width) { fileWidth_ = width; }
  void setFile(std::string_view shown) { file_.assign(shown); }

private:
  void putFileCell(std::string_view cell);
  char* room(size_t size);
  void put(std::string_view text);
  void writeRow(const std::array<std::string_view, 8>& row, std::string_view ended);
  struct Totals {
    uint64_t statusZero = 0, statusOther = 0, signal = 0, fatal = 0, unfinished = 0;
    uint64_t overlapping = 0, uncertain = 0, stdoutLines = 0, stderrLines = 0, errors = 0;
    uint64_t swept = 0, sweepFailures = 0;
    SharedLines unattributed;
  };
  static constexpr size_t kMaxNoteBytes = 64 * 1024;
  StampLookup stampAt_;
  bool english_;
  bool failedReason_;
  TextWriter write_;
  bool headerWritten_ = false;
  Totals totals_;
  std::string notes_;
  std::string doubtNotes_; // a line per uncertain session
  uint64_t doubtNotesLeftOut_ = 0;
  uint32_t doubtsSeen_ = 0;          // a bit per DoubtWhy
  std::string start_, took_, ended_; // kept from row to row
  std::vector<char> pending_;        // rows not written yet: used_ bytes
  size_t used_ = 0;
  FatalMessageText fatalText_;
  uint64_t notesLeftOut_ = 0;
  size_t fileWidth_ = 0; // 0: no file column
  std::string file_;
};

} // namespace mivolog
