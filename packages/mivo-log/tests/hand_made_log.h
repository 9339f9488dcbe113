// Small logs written by hand in the launcher's formats, for what the
// launcher cannot be made to write, and the reader's summary of them.
#pragma once

#include "log_format.h"
#include "log_format_text.h"
#include "session_tracker.h"
#include "summary_stream.h"

#include <string>

namespace mivolog::testing {

/// Start stamps for sessions written by hand: one in UTC, one with an offset.
inline const std::string kUtcStart = "2025-11-12T09:05:40Z";
inline const std::string kOffsetStart = "2026-12-16T10:26:18+08:00";

/// One session as a run writes it when all goes well, started at `start`,
/// with `output` (whole records) between the PID record and the end of
/// monitoring, ending with exit status `status` and then `notices`.
inline std::string completeSession(const std::string& start, const std::string& output = "",
                                   int status = 0, const std::string& notices = "") {
  namespace lf = logformat;
  auto record = [&start](std::string_view message) {
    return fillFormat(lf::kLauncherRecord, {start, message});
  };
  const std::string code = std::to_string(status);
  return fillFormat(lf::kSessionHeader, {start}) + record(lf::kLauncherStarted) +
         record(lf::kFilesChecked) +
         record(fillFormat(lf::kLaunchCommand, {"/a/node", "/a/app.js"})) +
         record(fillFormat(lf::kBinaryDirectory, {"/a"})) + std::string(lf::kOutputStartMarker) +
         record(fillFormat(lf::kChildStarted, {"42"})) + record(lf::kMonitoringStarted) + output +
         record(lf::kMonitoringDone) + std::string(lf::kOutputEndMarker) +
         fillFormat(lf::kEndTimeLine, {start}) + fillFormat(lf::kExitStatusLine, {code}) +
         std::string(lf::kSessionEndMarker) + record(fillFormat(lf::kChildEnded, {code})) +
         record(fillFormat(lf::kLogSaved, {"/h/launcher.log"})) + record(lf::kLauncherDone) +
         notices;
}

/// A session cut off right after its launcher started (killed, or the log
/// cut there).
inline std::string unfinishedSession(const std::string& start) {
  namespace lf = logformat;
  return fillFormat(lf::kSessionHeader, {start}) +
         fillFormat(lf::kLauncherRecord, {start, lf::kLauncherStarted});
}

/// `session` with one byte of its exit status line changed, so that the line
/// is of no kind the launcher writes.
inline std::string withStatusLineDamaged(std::string session) {
  const std::string_view word = "退出状态码";
  session.replace(session.find(word), word.size(), "退出状怀码");
  return session;
}

// Session A's lines up to and including its relayed output, B's likewise,
// and a closing block with status `status`: the pieces of two launchers on
// one log, put in an order by each test.
struct TwoRuns {
  static std::string record(std::string_view message) {
    return fillFormat(logformat::kLauncherRecord, {kUtcStart, message});
  }
  static std::string monitoringDone() { return record(logformat::kMonitoringDone); }
  std::string whole(int status) const { return completeSession(kUtcStart, "", status); }
  std::string head() const { return whole(0).substr(0, whole(0).find(monitoringDone())); }
  std::string closing(int status) const {
    const std::string all = whole(status);
    const size_t from = all.find(monitoringDone());
    return all.substr(from);
  }
  std::string fatal() const {
    const std::string message = fillFormat(logformat::kScriptMissing, {"/a/app.js"});
    return fillFormat(logformat::kSessionHeader, {kUtcStart}) +
           record(logformat::kLauncherStarted) +
           record(fillFormat(logformat::kErrorRecord, {message})) + "2025/11/12 09:05:40 " +
           message + "\n";
  }
  /// The first `count` lines of head().
  std::string headLines(size_t count) const {
    const std::string all = head();
    size_t at = 0;
    for (size_t i = 0; i < count; ++i)
      at = all.find('\n', at) + 1;
    return all.substr(0, at);
  }
  std::string out(const std::string& text) const {
    return fillFormat(logformat::kStdoutRecord, {kUtcStart, text});
  }
};

/// The reader's summary of `log`.
inline LogSummary summarize(const std::string& log) {
  SessionTracker tracker;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos)
      end = log.size();
    tracker.addLine(std::string_view(log).substr(at, end - at), at);
    at = end + 1;
  }
  return tracker.finish(log.size());
}

/// What the program writes of `log` (a batch, or a whole log) under
/// `options`: the table, or JSON Lines with --json.
inline std::string summaryView(const LogSummary& log, Options options = {},
                               StampLookup stampAt = nullptr) {
  std::string out;
  SummaryStream stream(options, std::move(stampAt),
                       [&out](std::string_view text) { out.append(text); });
  stream.batch(log);
  stream.finish(log.sessionCount);
  return out;
}

/// The JSON Lines of `log`'s sessions.
inline std::string jsonOf(const LogSummary& log) {
  Options options;
  options.json = true;
  return summaryView(log, options);
}

} // namespace mivolog::testing
