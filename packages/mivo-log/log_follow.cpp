#include "log_follow.h"

#include "growing_log.h"
#include "log_line.h"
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

// Split in two because nanosleep wants less than a billion nanoseconds: 1500 ms become 1 s and
// 500000000 ns.
void pause(std::chrono::milliseconds length) {
  timespec wait{static_cast<time_t>(length.count() / 1000),
                static_cast<long>(length.count() % 1000) * 1000000L};
  ::nanosleep(&wait, nullptr); // Ctrl-C cuts it short
}

void note(const std::string& path, const char* what) {
  const std::string text = "mivo-log: " + terminalText(path) + what;
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// Says, as `tail -F` does, when the log is not there and when it comes:
// a mistyped name must not wait without a word.
class AbsenceNotes {
public:
  explicit AbsenceNotes(const std::string& path) : path_(path) {}
  void after(const GrowingLog& log) {
    if (log.absent() && !said_)
      note(path_, " does not exist: waiting for it to appear (Ctrl-C ends)\n");
    else if (!log.absent() && said_)
      note(path_, " has appeared: reading it\n");
    said_ = log.absent();
  }

private:
  const std::string& path_;
  bool said_ = false;
};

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
  AbsenceNotes absence(path);
  bool grewBefore = false;
  while (!control.stopRequested()) {
    const GrowingLog::Step step =
        log.poll([&](std::string_view line, uint64_t offset) { tracker->addLine(line, offset); });
    absence.after(log);
    if (step == GrowingLog::Step::Failed)
      return log.error();
    if (step == GrowingLog::Step::Replaced) {
      // The sessions of the old file end where it ended.
      tracker->finish(log.linesEnd());
      note(path, " was replaced: reading it from its start\n");
      tracker = startTracker();
    } else if (step == GrowingLog::Step::Still && grewBefore) {
      // Still for a pause: sessions that have ended will not change.
      const LogSummary now = tracker->peek(log.linesEnd());
      emit(now, true);
      if (!totalsWritten) {
        // The totals of the sessions that have ended; one still running
        // is not left out by a filter, and says so.
        uint64_t open = 0;
        for (const SessionSummary& s : now.sessions)
          open += s.ending == Ending::Unfinished && written.count(s.number) == 0 ? 1 : 0;
        summary.finish(newest - open);
        if (open > 0 && !options.json)
          write(open == 1 ? "1 session has not ended yet (still running, or its launcher was "
                            "killed): its row comes when it ends\n"
                          : std::to_string(open) +
                                " sessions have not ended yet (still running, or their launchers "
                                "were killed): their rows come when they end\n");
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

std::string followSession(const std::string& path, const FollowedSession& session,
                          const ShowForm& form, const TextWriter& write,
                          const FollowControl& control) {
  auto tracker = std::make_unique<SessionTracker>(session.firstNumber);
  GrowingLog log(path);
  AbsenceNotes absence(path);
  uint64_t from = session.from, shownUpTo = session.shownUpTo;
  uint32_t number = session.number;
  while (!control.stopRequested()) {
    const GrowingLog::Step step = log.poll([&](std::string_view line, uint64_t offset) {
      // The log from the start of the sessions the shown one may share lines with.
      if (offset < from)
        return;
      tracker->addLine(line, offset);
      const LineOwner& owner = tracker->lastOwner();
      if (offset >= shownUpTo && owner.session > number && !owner.shared &&
          classifyLine(line).kind == LineKind::Header) {
        // A newer session: the newest is the one followed.
        number = owner.session;
        const std::string text =
            "mivo-log: session " + std::to_string(number) + " started: following it\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
      }
      if (offset >= shownUpTo)
        write(followedLine(line, number, owner, form));
    });
    absence.after(log);
    if (step == GrowingLog::Step::Failed)
      return log.error();
    if (step == GrowingLog::Step::Replaced) {
      // The newest session is now in the new file: each of its sessions in
      // turn, from its start.
      note(path, " was replaced: following its sessions from its start\n");
      tracker = std::make_unique<SessionTracker>(1);
      from = shownUpTo = 0;
      number = 0;
      continue;
    }
    if (!control.flush())
      return {};
    if (step != GrowingLog::Step::Grew)
      pause(control.pause);
  }
  return {};
}

} // namespace mivolog
