// Finds the session that `show N` names in a log read in batches, keeping
// only the batch it is in (or, counting from the end, the last batches).
#pragma once

#include "session_summary.h"

#include <cstdint>
#include <deque>

namespace mivolog {

class SessionPick {
public:
  /// Session `number`, from 1, or from -1 counting from the end.
  explicit SessionPick(int64_t number) : number_(number) {}

  /// Takes the next batch of final sessions.
  void batch(const LogSummary& batch);

  /// After the last batch, with `sessionCount` sessions in all: the batch
  /// that holds the session and its index there; nullptr when there is no
  /// such session.
  const LogSummary* find(uint64_t sessionCount, size_t& index) const;

private:
  int64_t number_;
  std::deque<LogSummary> kept_;
  uint64_t keptSessions_ = 0;
};

} // namespace mivolog
