// The sessions that the filters choose, over the batches of several logs
// read one after another: for views that take sessions one at a time.
#pragma once

#include "last_window.h"
#include "options.h"
#include "session_summary.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace mivolog {

class ChosenSessions {
public:
  /// Takes session `index` of `log` (its batch, or the session alone with
  /// what it has beyond the summary), of the log numbered `file` (from 0).
  using Take = std::function<void(const LogSummary& log, size_t index, uint32_t file)>;

  /// The sessions that `options` choose, handed to `take` oldest first: at
  /// once, or with --last at finish(), the last N over all logs only.
  ChosenSessions(const Options& options, Take take);

  /// Takes the next batch of final sessions of log `file`.
  void batch(const LogSummary& batch, uint32_t file);

  /// After the last batch of the last log: hands on what --last held and
  /// returns how many sessions were chosen.
  uint64_t finish();

  /// With --last counted beforehand: the chosen sessions taken, as they
  /// come (made with options without --last).
  void setWindow(const ChosenWindow& window) { window_ = window; }

private:
  Options filters_; // --last apart
  std::optional<uint64_t> last_;
  std::optional<ChosenWindow> window_;
  Take take_;
  std::vector<size_t> chosen_;
  struct Kept {
    LogSummary session;
    uint32_t file;
  };
  std::deque<Kept> kept_;
  uint64_t count_ = 0;
};

} // namespace mivolog
