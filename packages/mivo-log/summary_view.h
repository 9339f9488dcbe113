// The views of a log's sessions: a table for people, JSON Lines for scripts.
#pragma once

#include "session_summary.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mivolog {

/// How much output the views gather before they write it.
inline constexpr size_t kFlushBytes = size_t{32} << 10;

/// Gives the timestamp of the record at a byte offset of the log (for how
/// long an unfinished session ran); empty when it cannot.
using StampLookup = std::function<std::string(uint64_t)>;

/// Takes output text a piece at a time.
using TextWriter = std::function<void(std::string_view)>;

/// A fatal stop's end as the table shows it, its message escaped once for a run of
/// sessions that stopped with the same message.
class FatalMessageText {
public:
  /// "fatal: " and `message` escaped for a terminal; valid until the next call.
  std::string_view shown(std::string_view message);

private:
  std::string raw_, shown_;
  bool valid_ = false;
};

/// The table of `writeTable`, written as sessions come: the header before
/// the first row, each row at once (columns of fixed widths), the notes and
/// the totals at the end.
class TableWriter {
public:
  /// With `english`, each fatal stop's row is followed by its gloss.
  TableWriter(StampLookup stampAt, bool english, TextWriter write);
  /// Rows for the sessions `chosen` (indices) of `log`.
  void rows(const LogSummary& log, const std::vector<size_t>& chosen);
  /// The notes, and the totals of `chosenCount` rows of `sessionCount`;
  /// everything written out.
  void end(uint64_t chosenCount, uint64_t sessionCount);
  /// Writes out the rows gathered so far (they go out some kilobytes at a time).
  void flush();

private:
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
  TextWriter write_;
  bool headerWritten_ = false;
  Totals totals_;
  std::string notes_;
  std::string start_, took_, ended_; // kept from row to row
  std::vector<char> pending_;        // rows not written yet: used_ bytes
  size_t used_ = 0;
  FatalMessageText fatalText_;
  uint64_t notesLeftOut_ = 0;
};

/// One line per chosen session (number, start as written, duration, line
/// counts, error records, swept processes, sweep failures, how it ended,
/// the overlap mark `*`, the doubt mark `?`), a note on lines that
/// overlapping sessions could each have written, then the totals of the
/// chosen sessions. With `english`, a fatal stop's row is followed by its
/// message's gloss ("    en: ...").
void writeTable(const LogSummary& log, const std::vector<size_t>& chosen,
                const StampLookup& stampAt, bool english, const TextWriter& write);
std::string renderTable(const LogSummary& log, const std::vector<size_t>& chosen,
                        const StampLookup& stampAt);

/// JSON Lines written as sessions come: one object per session.
class JsonLinesWriter {
public:
  explicit JsonLinesWriter(TextWriter write);
  /// An object for each of the sessions `chosen` (indices) of `log`.
  void objects(const LogSummary& log, const std::vector<size_t>& chosen);
  /// Writes out the objects gathered so far (they go out some kilobytes at a time).
  void flush();

private:
  /// A fatal stop's message as a JSON string, made once for a run of
  /// sessions that stopped with the same message.
  void appendFatalMessage(std::string& out, std::string_view message);
  TextWriter write_;
  std::string out_; // kept from object to object
  std::string fatalRaw_, fatalJson_;
  bool fatalValid_ = false;
};

/// One JSON object per chosen session, each on a line of its own.
void writeJsonLines(const LogSummary& log, const std::vector<size_t>& chosen,
                    const TextWriter& write);
std::string renderJsonLines(const LogSummary& log, const std::vector<size_t>& chosen);

/// "exited", "signal", "fatal" or "unfinished".
const char* endingName(Ending ending);

} // namespace mivolog
