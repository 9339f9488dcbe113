// The logs named on the command line: each read once, one after another,
// and what makes one of them unusable.
#pragma once

#include "log_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mivolog {

/// `paths` in their order, each file once: a path naming a file given
/// before (the same device and inode, or the same text) is left out. A
/// path that cannot be looked at stays, for its open to say why.
std::vector<std::string> distinctLogs(const std::vector<std::string>& paths);

/// What one pass over a log found.
struct LogPass {
  LogSummary summary; ///< its totals; the sessions went to the sink
  /// Why the log cannot be used ("cannot open x.log: ...", "x.log is
  /// empty: ..."); empty when it was read.
  std::string failure;
  /// What the reading noticed on the way (lines before the first header,
  /// lines of no kind the launcher writes), one sentence each.
  std::vector<std::string> notes;
};

/// The name a log goes by in messages: its path as terminalText shows it,
/// or "standard input" for -.
std::string logName(const std::string& path);

/// Opens `path` (- : standard input; a pipe, FIFO or device copied first
/// when `spoolCapBytes` is above 0, see LogFile::open) into `file` and reads it in one
/// pass with `sink` and `observer` (see summarizeLog).
LogPass readLog(const std::string& path, LogFile& file, LineSplitter& splitter,
                uint64_t spoolCapBytes, bool keepLastStamps, const BatchSink& sink,
                const LineObserver& observer);

/// Writes the pass's notes to standard error ("mivo-log: note: ..."), each
/// after the log's name with `nameLog`.
void printNotes(const LogPass& pass, const std::string& path, bool nameLog);

} // namespace mivolog
