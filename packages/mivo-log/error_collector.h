// Finds the error texts among a log's lines, as they are read again with
// the sessions they went to, and counts those of the chosen sessions.
#pragma once

#include "error_groups.h"
#include "session_summary.h"
#include "session_tracker.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace mivolog {

class ErrorCollector {
public:
  /// Counts into `groups` the texts of the sessions `chosen` (indices into
  /// `log.sessions`, ascending).
  ErrorCollector(const LogSummary& log, const std::vector<size_t>& chosen, ErrorGroups& groups);

  /// Takes the log's next line (without its line feed) and where it went:
  /// a standard-error line, an error record ("[STDOUT ERROR]", "[STDERR
  /// ERROR]", "[ERROR]", a "错误: " record), a diagnostic line or a failed
  /// kill is counted when a chosen session wrote it, or, for a line that
  /// several sessions could have written, when one of them is chosen. A
  /// text without a time of its own takes that of the record before it.
  void take(std::string_view line, const LineOwner& owner);

private:
  /// The chosen session that a line went to, 0 when none.
  uint32_t chosenSession(const LineOwner& owner) const;
  bool isChosen(uint32_t number) const;
  void takeNotices(std::string_view notices, uint32_t session);

  std::vector<uint32_t> chosen_; // session numbers, ascending
  ErrorGroups& groups_;
  LogStamp lastStamp_;
  std::string text_; // reused for texts made of a record's parts
};

} // namespace mivolog
