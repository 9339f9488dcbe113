// Finds the error texts among a log's lines, with the sessions the lines
// went to, and counts those of the chosen sessions.
#pragma once

#include "error_groups.h"
#include "last_window.h"
#include "options.h"
#include "session_summary.h"
#include "session_tracker.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mivolog {

class ErrorCollector {
public:
  /// Counts into `groups` the texts of the sessions `chosen` (indices into
  /// `log.sessions`, ascending), known before the lines come: each text is
  /// counted as it is taken.
  ErrorCollector(const LogSummary& log, const std::vector<size_t>& chosen, ErrorGroups& groups);

  /// Counts into `groups` the texts of the sessions that `filters` choose,
  /// which is known only when their batch is final: a batch's texts are
  /// held, one entry for each session and shape (not each text), until
  /// batch() takes the batch. With --last N, the chosen sessions' entries
  /// wait for finish(), those of the last N sessions chosen so far only.
  ErrorCollector(const Options& filters, ErrorGroups& groups);

  /// Takes the log's next line (without its line feed) and where it went:
  /// a standard-error line, an error record ("[STDOUT ERROR]", "[STDERR
  /// ERROR]", "[ERROR]"), a fatal stop (its "错误: " record, or its
  /// diagnostic line when no record came just before) or a failed kill is
  /// counted when a chosen session wrote it, or, for a line that
  /// several sessions could have written, when one of them is chosen. A
  /// text without a time of its own takes that of the record before it.
  void take(std::string_view line, const LineOwner& owner);

  /// Takes the batch of final sessions whose lines were the last taken.
  void batch(const LogSummary& batch);

  /// After the last batch: counts what --last held back and returns how
  /// many sessions were chosen.
  uint64_t finish();

  /// The lines that follow are of the next log, whose sessions are
  /// numbered anew; --last counts over all logs.
  void nextFile();

  /// With --last counted beforehand: the chosen sessions taken, as they
  /// come (made with options without --last).
  void setWindow(const ChosenWindow& window) { window_ = window; }

  /// Entries held for the batch being read and, with --last, for later.
  size_t heldEntries() const { return held_.size() + kept_.size(); }

private:
  /// A batch's texts of one shape from one writer (a session, or sessions
  /// any of which could have written them).
  struct Held {
    std::string key; ///< the group's; empty for texts past the cap, not grouped
    ErrorKind kind = ErrorKind::Stderr;
    std::string example;
    uint32_t session = 0, sharedFirst = 0;
    bool shared = false;
    uint64_t count = 0;
    TextTimes times;
    uint32_t file = 1;
    int64_t day = kNoDay; ///< the local day its session started
  };
  static constexpr size_t kMaxHeld = ErrorGroups::kMaxGroups;

  void count(ErrorKind kind, std::string_view text, const LineOwner& owner, const LogStamp& stamp);
  void hold(ErrorKind kind, std::string_view text, const LineOwner& owner, const LogStamp& stamp);
  void countHeld(const Held& held, uint32_t session);
  void takeNotices(std::string_view notices, const LineOwner& owner);

  ErrorGroups& groups_;
  bool batched_ = false;
  std::vector<uint32_t> chosen_; // session numbers, ascending
  Options filters_;              // --last apart
  std::optional<uint64_t> last_;
  std::optional<ChosenWindow> window_;
  LogStamp lastStamp_;
  std::string text_; // reused for texts made of a record's parts
  // The message of a fatal stop's record, whose diagnostic line may follow.
  std::string fatalMessage_;
  std::optional<LineOwner> fatalOwner_;
  uint64_t order_ = 0;
  std::vector<Held> held_;                         // this batch's, as first found
  std::unordered_map<std::string, size_t> heldAt_; // key and writer -> index in held_
  std::string lookup_;
  std::vector<size_t> picked_;      // reused for each batch's choice
  std::deque<Held> kept_;           // --last: of chosen sessions, session set to the one counted
  std::deque<uint64_t> lastChosen_; // --last: the last N sessions chosen so far (keyOf)
  struct ShapeCache {
    std::string text, key;
    bool valid = false;
  };
  std::array<ShapeCache, 4> shapeCache_; // by ErrorKind
  uint32_t file_ = 1;
  uint64_t chosenCount_ = 0;
};

} // namespace mivolog
