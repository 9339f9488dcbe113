#include "log_views.h"

#include "chosen_sessions.h"
#include "day_counts.h"
#include "days_view.h"
#include "error_collector.h"
#include "errors_view.h"
#include "last_window.h"
#include "log_input.h"
#include "report_view.h"
#include "session_select.h"
#include "show_view.h"
#include "summary_stream.h"
#include "text_escape.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace mivolog {

namespace {

constexpr int kRead = 0;
constexpr int kNoneMatched = 1;
constexpr int kUnusable = 2;

void complain(const std::string& message) {
  const std::string line = "mivo-log: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int showErrors(const ErrorGroups& groups, uint64_t chosen, const Options& options,
               const TextWriter& out) {
  if (groups.texts() == 0) {
    complain("no error texts in the " + counted(chosen, "session", "sessions") + " chosen");
    return kNoneMatched;
  }
  if (options.json)
    writeErrorJsonLines(groups, out);
  else
    writeErrorTable(groups, chosen, options.english, out);
  return kRead;
}

} // namespace

int runLogViews(const std::vector<std::string>& paths, const Options& asked,
                const TextWriter& out) {
  LineSplitter splitter;
  if (!splitter.ready()) {
    complain("cannot allocate the read buffer");
    return kUnusable;
  }
  // --last N of a huge N would hold every session: counted first instead,
  // or, for a log read once, held within a bound.
  const LastPlan plan = planLast(paths, asked, splitter);
  const Options& options = plan.options;
  const bool several = paths.size() > 1;
  const Command command = options.command;
  LogFile* current = nullptr; // the log being read
  uint32_t currentIndex = 0;
  SummaryStream summary(
      options,
      [&current](uint64_t offset) {
        return current != nullptr && current->canReadAgain() ? stampAt(*current, offset)
                                                             : std::string();
      },
      out);
  ErrorGroups groups;
  ErrorCollector collector(options, groups);
  if (several) {
    size_t width = 0;
    for (const std::string& path : paths)
      width = std::max(width, terminalText(path).size());
    summary.nameFiles(width);
    groups.countFiles(paths);
  }
  if (plan.window) {
    summary.setWindow(*plan.window);
    collector.setWindow(*plan.window);
  }

  DayTally days;
  // The report's failed sessions' lines, read again as show reads them,
  // through a descriptor of their own: the pass goes on where it was. Only
  // from the file the pass read: a log replaced since (rotated, or another
  // moved to its name) would show another's lines at the same places. A
  // file written over in place keeps its inode and is not told apart.
  std::vector<std::optional<std::pair<dev_t, ino_t>>> filesRead(paths.size());
  std::unique_ptr<LogFile> again;
  uint32_t againIndex = UINT32_MAX;
  std::unique_ptr<LineSplitter> againLines;
  ReportBuilder report(paths, [&](const LogSummary& log, const SessionSummary& session,
                                  uint32_t file, const TextWriter& write) {
    if (againIndex != file) {
      againIndex = file;
      again.reset();
      // Only a file can be read again: standard input, a pipe or a FIFO
      // (whose open would wait for a writer) cannot.
      if (filesRead[file]) {
        again = std::make_unique<LogFile>();
        // Looked at after the open: a file replaced in between shows as
        // replaced.
        struct stat status {};
        if (again->open(paths[file]) || ::stat(paths[file].c_str(), &status) != 0 ||
            std::pair{status.st_dev, status.st_ino} != *filesRead[file])
          again.reset();
      }
    }
    if (!againLines)
      againLines = std::make_unique<LineSplitter>();
    return again != nullptr && againLines->ready() &&
           showSession(*again, *againLines, log, session, ShowForm{true, false, false}, write)
               .empty();
  });
  ChosenSessions chosen(options, [&](const LogSummary& log, size_t index, uint32_t file) {
    if (command == Command::Days)
      days.take(log, log.sessions[index]);
    else
      report.take(log, index, file);
  });
  if (plan.window)
    chosen.setWindow(*plan.window);
  Options filters = options;
  filters.last.reset();
  std::vector<size_t> picked;
  uint64_t chosenInAll = 0; // only counted when --last was lowered

  const bool collects =
      command == Command::Errors || command == Command::Days || command == Command::Report;
  // Sessions go out in batches as they become final, so that memory does
  // not grow with the log: the views and the errors' collector choose
  // sessions batch by batch.
  const BatchSink sink = [&](const LogSummary& batch) {
    if (plan.held) {
      selectSessions(batch, filters, picked);
      chosenInAll += picked.size();
    }
    if (collects)
      collector.batch(batch);
    if (command == Command::Days || command == Command::Report)
      chosen.batch(batch, currentIndex);
    else if (command != Command::Errors)
      summary.batch(batch);
  };
  LineObserver observer;
  if (collects)
    observer = [&collector](std::string_view line, const LineOwner& owner) {
      collector.take(line, owner);
    };

  bool anyFailed = false;
  uint64_t logsRead = 0, sessionCount = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    LogFile file;
    current = &file;
    currentIndex = static_cast<uint32_t>(i);
    summary.beginFile(paths[i]);
    if (i > 0)
      collector.nextFile();
    // Looked at before the pass opens it: replaced in between, it shows as
    // replaced at the second read.
    struct stat status {};
    if (command == Command::Report && paths[i] != "-" && ::stat(paths[i].c_str(), &status) == 0 &&
        S_ISREG(status.st_mode))
      filesRead[i] = std::pair{status.st_dev, status.st_ino};
    const LogPass pass = readLog(paths[i], file, splitter, 0, several, sink, observer);
    summary.flush(); // the rows read before a failure too
    current = nullptr;
    currentIndex = UINT32_MAX;
    if (!pass.failure.empty()) {
      complain(pass.failure); // named, and the other logs read
      report.logFailed(static_cast<uint32_t>(i), pass.failure);
      anyFailed = true;
      continue;
    }
    printNotes(pass, paths[i], several);
    report.logRead(static_cast<uint32_t>(i), pass);
    ++logsRead;
    sessionCount += pass.summary.sessionCount;
  }
  if (logsRead == 0)
    return kUnusable;

  const std::string where = several ? counted(logsRead, "log", "logs") : logName(paths.front());
  uint64_t matched = 0;
  int status = kRead;
  switch (command) {
  case Command::Errors:
    matched = collector.finish();
    if (matched > 0)
      status = showErrors(groups, matched, options, out);
    break;
  case Command::Days:
  case Command::Report:
    matched = chosen.finish();
    collector.finish();
    if (matched == 0)
      break;
    if (command == Command::Report) {
      report.write(groups, out);
    } else {
      static_assert(ErrorGroups::kMaxTextDays >= DayTally::kMaxDays);
      days.addErrorTexts(groups.textsByDay(), groups.textsPastDayCap());
      if (options.json) {
        writeDaysJsonLines(days, out);
        // No line of the JSON holds them: said where the notes go.
        if (const std::string note = pastCapNote(days); !note.empty())
          complain("note: " + note);
      } else
        writeDaysTable(days, out);
    }
    break;
  default:
    matched = summary.finish(sessionCount);
    break;
  }
  if (const std::string note = heldLastNote(plan, asked, chosenInAll); !note.empty())
    complain("note: " + note);
  if (matched == 0) {
    complain("no session matches (of " + std::to_string(sessionCount) + " in " + where + ")");
    status = kNoneMatched;
  }
  return anyFailed ? kUnusable : status;
}

} // namespace mivolog
