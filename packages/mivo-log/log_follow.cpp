#include "log_follow.h"

#include "growing_log.h"
#include "session_tracker.h"
#include "show_view.h"
#include "summary_stream.h"
#include "text_escape.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <set>

namespace mivolog {

namespace {

void pause(std::chrono::milliseconds length) {
  timespec wait{static_cast<time_t>(length.count() / 1000),
                static_cast<long>(length.count() % 1000) * 1000000L};
  ::nanosleep(&wait, nullptr); // Ctrl-C cuts it short
}

void note(const std::string& path, const char* what) {
  const std::string text = "mivo-log: " + terminalText(path) + what;
  std::fwrite(text.data(), 1, text.size(), stderr);
}

} // namespace

std::string followSummary(const std::string& path, const Options& options, const TextWriter& write,
                          const FollowControl& control) {
  SummaryStream summary(options, nullptr, write);
  // Rows that went out while their batch was still open, so that the batch
  // does not write them again.
  std::set<uint32_t> written;
  uint32_t newest = 0;
  bool totalsWritten = false;
  auto emit = [&](const LogSummary& log, bool endedOnly) {
    for (size_t i = 0; i < log.sessions.size(); ++i) {
      const SessionSummary& s = log.sessions[i];
      newest = std::max(newest, s.number);
      if (written.count(s.number) > 0 || (endedOnly && s.ending == Ending::Unfinished))
        continue;
      written.insert(s.number);
      summary.batch(sessionAlone(log, i));
    }
  };
  auto startTracker = [&] {
    written.clear();
    newest = 0;
    return std::make_unique<SessionTracker>(1, [&](const LogSummary& batch) {
      emit(batch, false);
      // Final: none of these numbers comes again.
      if (!batch.sessions.empty())
        written.erase(written.begin(), written.upper_bound(batch.sessions.back().number));
    });
  };
  std::unique_ptr<SessionTracker> tracker = startTracker();
  GrowingLog log(path);
  bool grewBefore = false;
  while (!control.stopRequested()) {
    const GrowingLog::Step step =
        log.poll([&](std::string_view line, uint64_t offset) { tracker->addLine(line, offset); });
    if (step == GrowingLog::Step::Failed)
      return log.error();
    if (step == GrowingLog::Step::Replaced) {
      // The sessions of the old file end where it ended.
      tracker->finish(log.linesEnd());
      note(path, " was replaced: reading it from its start\n");
      tracker = startTracker();
    } else if (step == GrowingLog::Step::Still && grewBefore) {
      // Still for a pause: sessions that have ended will not change.
      emit(tracker->peek(log.linesEnd()), true);
      if (!totalsWritten) {
        summary.finish(newest);
        totalsWritten = true;
      }
    }
    grewBefore = step == GrowingLog::Step::Grew;
    summary.flush();
    if (!control.flush())
      return {};
    if (step != GrowingLog::Step::Grew && step != GrowingLog::Step::Replaced)
      pause(control.pause);
  }
  return {};
}

std::string followSession(const std::string& path, const FollowedSession& session, bool english,
                          bool raw, const TextWriter& write, const FollowControl& control) {
  SessionTracker tracker(session.firstNumber);
  GrowingLog log(path);
  std::string noteText;
  bool first = true;
  while (!control.stopRequested()) {
    const GrowingLog::Step step = log.poll([&](std::string_view line, uint64_t offset) {
      // The log from the start of the sessions the shown one may share lines with.
      if (offset < session.from)
        return;
      tracker.addLine(line, offset);
      if (offset < session.shownUpTo || !followsLine(session.number, tracker.lastOwner(), noteText))
        return;
      write(shownLine(line, english, raw));
      write(noteText);
    });
    if (step == GrowingLog::Step::Failed)
      return log.error();
    if (step == GrowingLog::Step::Replaced) {
      note(path, " was replaced: its session is no longer there\n");
      return {};
    }
    if (!control.flush())
      return {};
    if (step != GrowingLog::Step::Grew || !first)
      pause(control.pause);
    first = false;
  }
  return {};
}

} // namespace mivolog
