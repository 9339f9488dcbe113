/*
 * Reduces the paths given to distinct logs, reads one in a single pass and words what came of it
 * for the user. A LogPass carries the outcome: either a failure text, or the totals with notes on
 * what looked odd. The sessions themselves go to the caller's sink while the pass runs. Paths and
 * system errors pass through terminalText before they enter a message.
 */
#include "log_input.h"

#include "session_cells.h"
#include "text_escape.h"
#include "view_output.h"

#include <cstdio>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace mivolog {

std::vector<std::string> distinctLogs(const std::vector<std::string>& paths) {
  std::vector<std::string> distinct;
  std::set<std::string_view> texts; // of `paths`, which outlive it
  std::set<std::pair<dev_t, ino_t>> files;
  for (const std::string& path : paths) {
    // The text is compared first, so a repeated path, "-" included, is dropped without a stat.
    // Given "a.log", "./a.log" and "a.log", the third goes here and the second at the inode check.
    if (!texts.insert(path).second)
      continue;
    struct stat status {};
    // A failed stat ends the condition early, so the path is kept and nothing enters `files`.
    if (path != "-" && ::stat(path.c_str(), &status) == 0 &&
        !files.insert({status.st_dev, status.st_ino}).second)
      continue;
    distinct.push_back(path);
  }
  return distinct;
}

std::string logName(const std::string& path) {
  // A log's name is the customer's choice (an attachment's, say): it may
  // hold a line feed that forges a message of its own, or a terminal's
  // escapes.
  return path == "-" ? "standard input" : terminalText(path);
}

LogPass readLog(const std::string& path, LogFile& file, LineSplitter& splitter,
                uint64_t spoolCapBytes, bool keepLastStamps, const BatchSink& sink,
                const LineObserver& observer) {
  LogPass pass;
  const std::string name = logName(path);
  if (const std::optional<std::string> failure =
          path == "-" ? file.openStandardInput(spoolCapBytes) : file.open(path, spoolCapBytes)) {
    pass.failure = "cannot open " + name + ": " + terminalText(*failure);
    return pass;
  }
  ReadResult read = summarizeLog(file, splitter, sink, observer, keepLastStamps);
  pass.summary = std::move(read.summary);
  const LogSummary& log = pass.summary;
  // The order matters: a read that fails at once may also leave zero bytes, and must be reported
  // as an error rather than as an empty log.
  if (!read.error.empty())
    pass.failure = "cannot read " + name + ": " + terminalText(read.error);
  else if (log.bytes == 0)
    pass.failure = name + " is empty: the launcher has written no session to it";
  else if (log.sessionCount == 0)
    pass.failure = name + " is not a launcher log: " +
                   (log.lines == 1 ? std::string("its one line is not")
                                   : "none of its " + std::to_string(log.lines) + " lines is") +
                   " a session header ('=== 启动时间: <time> ===')";
  // Notes are gathered only for a usable log; a failed pass returns with none.
  if (!pass.failure.empty())
    return pass;
  if (log.linesBeforeFirstSession > 0)
    pass.notes.push_back(counted(log.linesBeforeFirstSession,
                                 "line before the first session header is",
                                 "lines before the first session header are") +
                         " not part of any session");
  if (log.unrecognisedLines > 0)
    pass.notes.push_back(counted(log.unrecognisedLines, "line is", "lines are") +
                         " of no kind the launcher writes, or out of their order");
  for (const Seam& seam : log.seams)
    pass.notes.push_back(seamNote(seam));
  // `seams` may hold fewer entries than were counted: with 12 counted and 10 held, this adds "and
  // 2 more such places".
  if (log.seamCount > log.seams.size())
    pass.notes.push_back("and " + std::to_string(log.seamCount - log.seams.size()) +
                         " more such places");
  if (const std::string bounds = boundsNote(log); !bounds.empty())
    pass.notes.push_back(bounds);
  return pass;
}

void printNotes(const LogPass& pass, const std::string& path, bool nameLog) {
  for (const std::string& note : pass.notes) {
    const std::string line =
        "mivo-log: note: " + (nameLog ? logName(path) + ": " : std::string()) + note + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

} // namespace mivolog
