/*
 * Applies the filters to each batch and sends the chosen sessions to one of two writers, JSON or
 * table. Without --last they are written during batch(); with it they wait in kept_ until finish()
 * replays them. nameFiles() has to come before beginFile(), which passes a name on only once files
 * are named.
 */
#include "summary_stream.h"

#include "session_select.h"
#include "text_escape.h"

#include <algorithm>

namespace mivolog {

LogSummary sessionAlone(const LogSummary& log, size_t index) {
  LogSummary one;
  SessionSummary session = log.sessions[index];
  if (const SessionExtra* extra = log.extraOf(session)) {
    one.extras.push_back(*extra);
    session.extra = 1;
  }
  one.sessions.push_back(session);
  one.sessionCount = 1;
  return one;
}

// json_ is initialised after table_ and write_, so it alone can take `write` by move.
SummaryStream::SummaryStream(const Options& options, StampLookup stampAt, TextWriter write)
    : filters_(options), last_(options.last), write_(write),
      table_(std::move(stampAt), options.english, write, options.failed),
      json_(std::move(write), options.failed) {
  // Left set, the limit would reach selectSessions() with each batch instead of spanning them all.
  filters_.last.reset();
}

void SummaryStream::nameFiles(size_t nameWidth) {
  namesFiles_ = true;
  if (!filters_.json)
    table_.showFileColumn(std::max<size_t>(nameWidth, 4));
}

void SummaryStream::beginFile(std::string_view name) {
  file_.assign(name);
  if (namesFiles_) {
    table_.setFile(terminalText(name));
    json_.setFile(name);
  }
}

void SummaryStream::write(const LogSummary& log, const std::vector<size_t>& chosen) {
  if (filters_.json)
    json_.objects(log, chosen);
  else
    table_.rows(log, chosen);
  written_ += chosen.size();
}

void SummaryStream::batch(const LogSummary& batch) {
  // Whether a session fails may rest on the others of its batch: chosen
  // here, where they are all at hand.
  selectSessions(batch, filters_, chosen_);
  if (window_)
    window_->narrow(chosen_);
  if (!last_) {
    write(batch, chosen_);
    return;
  }
  // With --last 2, a third session pushes out the first; its name leaves keptFiles_ in step, so
  // indices still match.
  for (size_t index : chosen_) {
    kept_.push_back(sessionAlone(batch, index));
    if (namesFiles_)
      keptFiles_.push_back(file_);
    if (kept_.size() > *last_) {
      kept_.pop_front();
      if (namesFiles_)
        keptFiles_.pop_front();
    }
  }
}

uint64_t SummaryStream::finish(uint64_t sessionCount) {
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (namesFiles_)
      beginFile(keptFiles_[i]);
    // Each kept summary holds a single session, hence index 0.
    write(kept_[i], {0});
  }
  kept_.clear();
  keptFiles_.clear();
  if (written_ > 0 && !filters_.json)
    table_.end(written_, sessionCount);
  flush();
  return written_;
}

void SummaryStream::flush() {
  table_.flush();
  json_.flush();
}

} // namespace mivolog
