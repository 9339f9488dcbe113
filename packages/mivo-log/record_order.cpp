/*
 * Turns one classified line into the window of steps at which a session may take it and the step
 * it moves to, keeping no state. SessionTracker::choose compares these by enum position and takes
 * the distance to the exact step as the cost, so reordering SessionStep changes the rules.
 */
#include "record_order.h"

namespace mivolog {

std::optional<StepRule> ruleFor(const LogLine& line) {
  using S = SessionStep;
  using Rule = StepRule;
  switch (line.kind) {
  case LineKind::Stdout:
  case LineKind::Stderr:
  case LineKind::StdoutError:
  case LineKind::StderrError:
    return Rule{S::OutputStarted, S::Relaying, S::Relaying, true};
  case LineKind::Launcher:
    switch (line.message) {
    case Message::Started:
      return Rule{S::Header, S::Header, S::Started};
    case Message::FilesChecked:
      return Rule{S::Header, S::Started, S::Checked};
    case Message::LaunchCommand:
      // A session still at Started has no file check record but can take this line at cost 1,
      // against 0 for one at Checked.
      return Rule{S::Header, S::Checked, S::Command};
    case Message::BinaryDirectory:
      return Rule{S::Header, S::Command, S::Directory};
    case Message::ChildStarted:
      return Rule{S::Header, S::OutputStarted, S::Relaying};
    case Message::MonitoringStarted:
    case Message::ScanError:
      return Rule{S::OutputStarted, S::Relaying, S::Relaying, true};
    case Message::MonitoringDone:
      return Rule{S::OutputStarted, S::Relaying, S::MonitoringDone};
    case Message::WaitFailed:
      return Rule{S::MonitoringDone, S::MonitoringDone, S::MonitoringDone};
    case Message::ChildEnded:
      // The window ends at SessionEnd, position 11 from 0, so a session still at Relaying,
      // position 6, costs 5.
      return Rule{S::Relaying, S::SessionEnd, S::ChildEnded};
    case Message::LogSaved:
      return Rule{S::Relaying, S::ChildEnded, S::LogSaved};
    case Message::LauncherDone:
      return Rule{S::Relaying, S::LogSaved, S::Done};
    case Message::Error:
    case Message::FatalRecord:
      // Once a session has reached Relaying, this record no longer fits it.
      return Rule{S::Header, S::OutputStarted, S::Failing};
    case Message::Other:
      return std::nullopt;
    }
    return std::nullopt;
  case LineKind::WaitFailure:
    return Rule{S::MonitoringDone, S::MonitoringDone, S::MonitoringDone};
  case LineKind::OutputStart:
    return Rule{S::Header, S::Directory, S::OutputStarted};
  case LineKind::OutputEnd:
    return Rule{S::Relaying, S::MonitoringDone, S::OutputEnded};
  case LineKind::EndTime:
    return Rule{S::Relaying, S::OutputEnded, S::EndTime};
  case LineKind::ExitStatus:
    return Rule{S::Relaying, S::EndTime, S::ExitStatus};
  case LineKind::SessionEnd:
    return Rule{S::Relaying, S::ExitStatus, S::SessionEnd};
  case LineKind::Notices:
    // Done leads to itself, so a session can take several of these lines in a row.
    return Rule{S::SessionEnd, S::Done, S::Done};
  case LineKind::Diagnostic:
    // Starting at Header lets a session without an error record still be ended by its diagnostic
    // line.
    return Rule{S::Header, S::Failing, S::Fatal};
  case LineKind::Empty:
  case LineKind::Unknown:
  case LineKind::Header:
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace mivolog
