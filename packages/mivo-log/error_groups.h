// Error texts counted by kind and shape, in memory bounded by the number of
// groups whatever the size of the log.
#pragma once

#include "log_stamp.h"

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mivolog {

enum class ErrorKind : uint8_t {
  Stderr,      ///< a line the updater wrote on its standard error
  Error,       ///< an error record: output errors, a failed wait, "错误: " before a fatal stop
  Fatal,       ///< a fatal stop's message, from its diagnostic line
  KillFailure, ///< a kill of the sweep that failed
};

/// "stderr", "error", "fatal" or "kill-failure".
const char* errorKindName(ErrorKind kind);

/// When some texts were written: the first and last times known, and where
/// in the order of all texts the ones that carried them came (0: none).
struct TextTimes {
  LogStamp first, last;
  uint64_t firstOrder = 0, lastOrder = 0;
  /// Takes a text at place `order` written at `stamp` (empty when not known).
  void take(const LogStamp& stamp, uint64_t order) {
    if (stamp.empty())
      return;
    if (firstOrder == 0) {
      first = stamp;
      firstOrder = order;
    }
    last = stamp;
    lastOrder = order;
  }
};

/// The texts of one kind and shape.
struct ErrorGroup {
  ErrorKind kind = ErrorKind::Stderr;
  std::string example; ///< the first text as written, cut to kMaxExampleBytes
  uint64_t count = 0;
  uint32_t sessions = 0;
  LogStamp first, last;                   ///< empty when no time was known
  uint64_t firstOrder = 0, lastOrder = 0; ///< of the texts that gave them
  /// The last few sessions counted, to count each once while sessions that
  /// ran at once interleave their lines.
  std::array<uint32_t, 8> recentSessions{};
  uint64_t order = 0;    ///< when the group was made: ties are shown in log order
  uint32_t files = 0;    ///< the logs it was found in
  uint32_t lastFile = 0; ///< the last of them (ErrorGroups::setSource)
  /// Its texts by the local day their sessions started (days since
  /// 1970-01-01), ascending; the texts of days past the cap on day entries
  /// of all groups (ErrorGroups::kMaxDayEntries) in daysLeftOut.
  std::vector<std::pair<int64_t, uint64_t>> byDay;
  uint64_t daysLeftOut = 0;
};

/// A day not known: the session's start is not a time.
inline constexpr int64_t kNoDay = INT64_MIN;

class ErrorGroups {
public:
  static constexpr size_t kMaxGroups = 10000;
  static constexpr size_t kMaxShapeBytes = 256;
  static constexpr size_t kMaxExampleBytes = 256;

  explicit ErrorGroups(size_t maxGroups = kMaxGroups) : maxGroups_(maxGroups) {}

  /// Counts `text` of `kind`, written by session `session` at `stamp`
  /// (empty when not known). Past the cap, a text of a new shape is only
  /// counted in `overflowTexts()`.
  void add(ErrorKind kind, std::string_view text, uint32_t session, const LogStamp& stamp);

  /// The group's key of a text: its kind and shape.
  static std::string keyOf(ErrorKind kind, std::string_view text);

  /// Counts `count` texts of the group `key` (of keyOf) at once, of `kind`,
  /// written by session `session` at `times`, the first of them `example`;
  /// past the cap, as add() does. `times` orders stamps given by add() and
  /// by this alike only when all come from one or the other.
  void addTexts(const std::string& key, ErrorKind kind, std::string_view example, uint64_t count,
                uint32_t session, const TextTimes& times);

  /// Counts `count` texts that were not grouped (as those past the cap).
  void addUngrouped(uint64_t count) {
    texts_ += count;
    overflowTexts_ += count;
    if (day_ != kNoDay)
      textsByDay_[day_] += count;
  }

  /// The texts that follow are of log `file` (from 1: sessions are
  /// numbered anew in each) and of sessions that started on local `day`.
  void setSource(uint32_t file, int64_t day) {
    file_ = file;
    day_ = day;
  }
  /// Whether the views show in how many logs each group was found.
  void countFiles() { countsFiles_ = true; }
  bool countsFiles() const { return countsFiles_; }
  /// All texts, grouped or not, by the local day their sessions started.
  const std::map<int64_t, uint64_t>& textsByDay() const { return textsByDay_; }
  /// Day entries kept over all groups: a few MiB.
  static constexpr size_t kMaxDayEntries = size_t{1} << 18;

  /// The groups, most texts first, ties in the order they were found.
  std::vector<const ErrorGroup*> sorted() const;

  uint64_t texts() const { return texts_; }
  /// Texts of shapes found after the cap was reached.
  uint64_t overflowTexts() const { return overflowTexts_; }
  size_t size() const { return groups_.size(); }

private:
  void countSession(ErrorGroup& group, uint32_t session);
  size_t maxGroups_;
  std::vector<ErrorGroup> groups_;
  std::unordered_map<std::string, size_t> byShape_; // kind and shape -> index in groups_
  std::string key_;                                 // reused for each lookup
  uint64_t texts_ = 0;
  uint64_t overflowTexts_ = 0;
  uint64_t order_ = 0; // of the texts given to add()
  uint32_t file_ = 1;
  int64_t day_ = kNoDay;
  bool countsFiles_ = false;
  std::map<int64_t, uint64_t> textsByDay_;
  size_t dayEntries_ = 0;
};

} // namespace mivolog
