// --follow: the views of a log that the launcher is still writing.
#pragma once

#include "options.h"
#include "show_view.h"
#include "view_output.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace mivolog {

/// How a follow goes on: how often it looks for new lines, and when it stops.
struct FollowControl {
  std::chrono::milliseconds pause{200};
  /// Writes out what was written so far; false when the output can take
  /// no more (its reader gone, or a failed write).
  std::function<bool()> flush;
  /// Whether the user asked to stop (Ctrl-C).
  std::function<bool()> stopRequested;
};

/// The table (or JSON Lines) of the sessions that `options` choose in the
/// log at `path`, from its start: each row goes out when its session has
/// ended and the log has been still for a pause (the sweep after the
/// closing block written), a session still running when it ends; then the
/// totals of the sessions that had ended (and a line on those that had not),
/// and more rows as the log grows. A log replaced or cut shorter is read
/// again from its start; one not there is waited for, with a note on
/// standard error. Returns a read
/// failure's description, empty when `control` stopped it.
std::string followSummary(const std::string& path, const Options& options, const TextWriter& write,
                          const FollowControl& control);

/// The lines of session `number` of the log at `path`, in `form`, as they come, after
/// those before byte `shownUpTo` (already shown), and then of each newer
/// session from its header on, as it starts (a note on standard error says
/// so). The log is read from `from`, the header of session `firstNumber`,
/// so that lines are given to the sessions they were given to when shown.
/// A log replaced (or cut shorter) is read from its start, each of its
/// sessions followed in turn. Returns a read failure's description, empty
/// when stopped.
struct FollowedSession {
  uint64_t from = 0;
  uint32_t firstNumber = 1;
  uint32_t number = 1;
  uint64_t shownUpTo = 0;
};
std::string followSession(const std::string& path, const FollowedSession& session,
                          const ShowForm& form, const TextWriter& write,
                          const FollowControl& control);

} // namespace mivolog
