// --last N over logs too big to hold N sessions of: the chosen sessions
// counted first, when every log can be read again, so that the last N are
// the chosen sessions after the first (chosen - N), taken as they come; a
// pipe's held within a bound, the sessions left out said in a note.
#pragma once

#include "options.h"
#include "session_summary.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mivolog {

class LineSplitter;

/// The chosen sessions a view takes, counted from the first chosen over all
/// logs: those past the first `passOver`, `take` of them at most.
struct ChosenWindow {
  uint64_t passOver = 0;
  uint64_t take = UINT64_MAX;

  /// Narrows `chosen`, the next batch's chosen sessions in order, to those
  /// in the window, and moves the window on past them.
  template <typename T> void narrow(std::vector<T>& chosen) {
    const uint64_t skipped = std::min<uint64_t>(passOver, chosen.size());
    chosen.erase(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(skipped));
    passOver -= skipped;
    if (chosen.size() > take)
      chosen.resize(static_cast<size_t>(take));
    take -= chosen.size();
  }
};

/// How the views take --last.
struct LastPlan {
  /// The options the views are made with: --last left out when a window
  /// takes its place, or lowered to kMaxHeldLast.
  Options options;
  /// With --last over logs that can be read again: the sessions it takes.
  std::optional<ChosenWindow> window;
  /// Whether --last was lowered, for logs read once.
  bool held = false;
};

/// Sessions held at most for --last when the logs cannot be read again
/// (standard input, a pipe, a FIFO, a device): some kilobytes each.
inline constexpr uint64_t kMaxHeldLast = 5000;

/// The plan for `options` over `paths`: with --last and every log a regular
/// file, one pass over each (through `splitter`) counts the sessions the
/// filters choose; a log that cannot be read is left to the views' pass to
/// name. As the logs stand at that pass: sessions written after it are not
/// taken.
LastPlan planLast(const std::vector<std::string>& paths, const Options& options,
                  LineSplitter& splitter);

/// The note for a plan that held fewer sessions than --last asked for,
/// when `chosen` sessions were chosen in all; empty when none was left out.
std::string heldLastNote(const LastPlan& plan, const Options& options, uint64_t chosen);

} // namespace mivolog
