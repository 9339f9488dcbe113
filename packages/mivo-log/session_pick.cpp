/*
 * Keeps copies of the batches that may hold one wanted session as they stream past, then finds it
 * once the total is known. A negative number counts back from the last session.
 */
#include "session_pick.h"

namespace mivolog {

void SessionPick::batch(const LogSummary& batch) {
  if (batch.sessions.empty())
    return;
  const int64_t first = batch.sessions.front().number;
  const int64_t last = batch.sessions.back().number;
  if (number_ > 0) {
    if (number_ >= first && number_ <= last)
      kept_.push_back(batch);
    return;
  }
  // From the end: enough of the last batches to hold |number| sessions.
  kept_.push_back(batch);
  keptSessions_ += batch.sessions.size();
  // With -3 and batches of 2, the third makes 6; 6 - 2 is at least 3, so the oldest goes, and then
  // 4 - 2 stops the loop.
  while (keptSessions_ - kept_.front().sessions.size() >= static_cast<uint64_t>(-number_)) {
    keptSessions_ -= kept_.front().sessions.size();
    kept_.pop_front();
  }
}

const LogSummary* SessionPick::find(uint64_t sessionCount, size_t& index) const {
  const int64_t count = static_cast<int64_t>(sessionCount);
  // For -1 and 5 sessions this is 5 + 1 - 1 = 5, the last one.
  const int64_t wanted = number_ > 0 ? number_ : count + 1 + number_;
  if (number_ == 0 || wanted < 1 || wanted > count)
    return nullptr;
  for (const LogSummary& batch : kept_) {
    const int64_t first = batch.sessions.front().number;
    if (wanted >= first && wanted - first < static_cast<int64_t>(batch.sessions.size())) {
      // Relies on session numbers being consecutive within a batch.
      index = static_cast<size_t>(wanted - first);
      return &batch;
    }
  }
  return nullptr;
}

} // namespace mivolog
