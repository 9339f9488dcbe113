// Error texts counted by kind and shape, in memory bounded by the number of
// groups whatever the size of the log.
#pragma once

#include "log_stamp.h"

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

/// A session of one of several logs read one after another: its log's
/// place among them (from 1) above its number in that log, so that the
/// sessions of all the logs come nearly in order.
inline constexpr uint64_t sessionKey(uint32_t file, uint32_t session) {
  return (uint64_t{file} << 32) | session;
}
inline constexpr uint32_t fileOfKey(uint64_t key) {
  return static_cast<uint32_t>(key >> 32);
}
inline constexpr uint32_t sessionOfKey(uint64_t key) {
  return static_cast<uint32_t>(key);
}

/// A set of sessions (sessionKey()s, or bare numbers), held as runs of
/// consecutive keys: sessions come nearly in order, so that the sessions of
/// a text that every session of a long log writes are one run.
class SessionNumbers {
public:
  /// Adds `number`; false when it was there already. A run of its own takes
  /// one of `runsLeft` (given back when runs join): when none is left, the
  /// number is not kept (see cut()), and counted only when above every
  /// number added before, as sessions come in order but for those that ran
  /// at once.
  bool add(uint64_t number, size_t& runsLeft);
  /// How many numbers it holds, and counted past the cut.
  uint64_t count() const { return count_; }
  /// Whether numbers were left out for want of runs.
  bool cut() const { return cut_; }
  /// The lowest `most` numbers kept, ascending.
  std::vector<uint64_t> lowest(size_t most) const;
  /// Calls `each(number)` for every number kept, ascending.
  template <class Each> void forEach(const Each& each) const {
    for (const Run& run : runs_) {
      for (uint64_t number = run.first;; ++number) {
        each(number);
        if (number == run.last)
          break;
      }
    }
  }

private:
  struct Run {
    uint64_t first, last;
  };
  std::vector<Run> runs_; // ascending, each at least two apart from the next
  uint64_t count_ = 0;
  uint64_t highest_ = 0;
  bool cut_ = false;
};

/// The texts of one kind and shape.
struct ErrorGroup {
  ErrorKind kind = ErrorKind::Stderr;
  std::string example; ///< the first text as written, cut to kMaxExampleBytes
  uint64_t count = 0;
  /// The sessions that wrote them (sessionKey()s: with several logs,
  /// session 1 of one and of another are two), each once however sessions
  /// that ran at once interleave their lines.
  SessionNumbers sessions;
  LogStamp first, last;                   ///< empty when no time was known
  uint64_t firstOrder = 0, lastOrder = 0; ///< of the texts that gave them
  uint64_t order = 0;                     ///< when the group was made: ties are shown in log order
  uint32_t files = 0;                     ///< the logs it was found in
  uint32_t lastFile = 0;                  ///< the last of them (ErrorGroups::setSource)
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
  /// The runs of session numbers kept, over all groups (16 bytes each): logs
  /// whose texts skip every other session cannot grow them past 8 MiB.
  static constexpr size_t kMaxSessionRuns = size_t{1} << 19;

  explicit ErrorGroups(size_t maxGroups = kMaxGroups, size_t maxSessionRuns = kMaxSessionRuns)
      : maxGroups_(maxGroups), runsLeft_(maxSessionRuns) {}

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

  /// Counts `count` texts of session `session` that were not grouped (as
  /// those past the cap).
  void addUngrouped(uint64_t count, uint32_t session) {
    texts_ += count;
    overflowTexts_ += count;
    if (session != 0)
      sessionsWithTexts_.add(sessionKey(file_, session), runsLeft_);
    countByDay(count);
  }

  /// The texts that follow are of log `file` (from 1: sessions are
  /// numbered anew in each) and of sessions that started on local `day`.
  void setSource(uint32_t file, int64_t day) {
    file_ = file;
    day_ = day;
  }
  /// Whether the views show in how many logs each group was found, and
  /// name a session's log beside its number: `names`, the logs in the order
  /// read (file 1 first).
  void countFiles(std::vector<std::string> names) {
    countsFiles_ = true;
    fileNames_ = std::move(names);
  }
  bool countsFiles() const { return countsFiles_; }
  /// The name of log `file` (from 1), empty when not given.
  const std::string& fileName(uint32_t file) const {
    static const std::string kNone;
    return file >= 1 && file <= fileNames_.size() ? fileNames_[file - 1] : kNone;
  }
  /// All texts, grouped or not, by the local day their sessions started:
  /// the first kMaxTextDays days met only.
  const std::map<int64_t, uint64_t>& textsByDay() const { return textsByDay_; }
  /// Texts of sessions that started on days met after kMaxTextDays others.
  uint64_t textsPastDayCap() const { return textsPastDayCap_; }
  /// Days with texts kept: as many as the days view keeps days, so that
  /// every day it shows has its texts (both keep the first met).
  static constexpr size_t kMaxTextDays = 10000;
  /// Day entries kept over all groups: a few MiB.
  static constexpr size_t kMaxDayEntries = size_t{1} << 18;

  /// The groups, most texts first, ties in the order they were found.
  std::vector<const ErrorGroup*> sorted() const;

  uint64_t texts() const { return texts_; }
  /// The sessions that wrote the texts counted, grouped or not (sessionKey()s).
  const SessionNumbers& sessionsWithTexts() const { return sessionsWithTexts_; }
  /// Texts of shapes found after the cap was reached.
  uint64_t overflowTexts() const { return overflowTexts_; }
  size_t size() const { return groups_.size(); }

private:
  void countByDay(uint64_t count) {
    if (day_ == kNoDay)
      return;
    auto found = textsByDay_.find(day_);
    if (found != textsByDay_.end())
      found->second += count;
    else if (textsByDay_.size() < kMaxTextDays)
      textsByDay_.emplace(day_, count);
    else
      textsPastDayCap_ += count;
  }

  size_t maxGroups_;
  size_t runsLeft_;
  std::vector<ErrorGroup> groups_;
  std::unordered_map<std::string, size_t> byShape_; // kind and shape -> index in groups_
  std::string key_;                                 // reused for each lookup
  uint64_t texts_ = 0;
  uint64_t overflowTexts_ = 0;
  SessionNumbers sessionsWithTexts_;
  uint64_t order_ = 0; // of the texts given to add()
  uint32_t file_ = 1;
  int64_t day_ = kNoDay;
  bool countsFiles_ = false;
  std::vector<std::string> fileNames_;
  std::map<int64_t, uint64_t> textsByDay_;
  uint64_t textsPastDayCap_ = 0;
  size_t dayEntries_ = 0;
};

} // namespace mivolog
