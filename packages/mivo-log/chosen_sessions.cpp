#include "chosen_sessions.h"

#include "session_select.h"
#include "summary_stream.h"

namespace mivolog {

ChosenSessions::ChosenSessions(const Options& options, Take take)
    : filters_(options), last_(options.last), take_(std::move(take)) {
  filters_.last.reset();
}

void ChosenSessions::batch(const LogSummary& batch, uint32_t file) {
  // Whether a session fails may rest on the others of its batch: chosen
  // here, where they are all at hand.
  selectSessions(batch, filters_, chosen_);
  if (window_)
    window_->narrow(chosen_);
  for (size_t index : chosen_) {
    if (!last_) {
      ++count_;
      take_(batch, index, file);
      continue;
    }
    kept_.push_back({sessionAlone(batch, index), file});
    if (kept_.size() > *last_)
      kept_.pop_front();
  }
}

uint64_t ChosenSessions::finish() {
  for (const Kept& kept : kept_) {
    ++count_;
    take_(kept.session, 0, kept.file);
  }
  kept_.clear();
  return count_;
}

} // namespace mivolog
