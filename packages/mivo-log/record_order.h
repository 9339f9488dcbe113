// The launcher's fixed order of records in a session, as rules: which
// records a session takes at each step of it, and where they move it.
#pragma once

#include "log_line.h"

#include <cstdint>
#include <optional>

namespace mivolog {

/// Where a session stands in the launcher's fixed order of records.
enum class SessionStep : uint8_t {
  Header,
  Started,
  Checked,
  Command,
  Directory,
  OutputStarted,
  Relaying,
  MonitoringDone,
  OutputEnded,
  EndTime,
  ExitStatus,
  SessionEnd,
  ChildEnded,
  LogSaved,
  Done,
  Failing,
  Fatal,
};
/// A line is taken by a session at a step from `from` to `exact`, the
/// nearer `exact` the better (a session may have lost a record to a failed
/// write), and moves it to `to`.
struct StepRule {
  SessionStep from, exact, to;
  bool relayed = false; ///< written by a relay: counted, never attributed on a guess
};

/// The rule under which a session takes `line`; none for a line of no
/// session's sequence.
std::optional<StepRule> ruleFor(const LogLine& line);

} // namespace mivolog
