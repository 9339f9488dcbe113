// mivo-log: reads the Mivo launcher's session log for the people who
// support Mivo. Exit status: 0 sessions read, 1 a filter or show matched
// none or errors found none, 2 unusable input, a wrong command line or
// output that could not be written.
#include "error_collector.h"
#include "errors_view.h"
#include "gloss_table.h"
#include "log_follow.h"
#include "log_format.h"
#include "log_format_text.h"
#include "log_reader.h"
#include "options.h"
#include "output_stream.h"
#include "session_pick.h"
#include "session_select.h"
#include "show_view.h"
#include "summary_stream.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace mivolog {

namespace {

constexpr int kRead = 0;
constexpr int kNoneMatched = 1;
constexpr int kUnusable = 2;

void print(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::string plural(uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

int complain(const std::string& message) {
  print(stderr, "mivo-log: " + message + "\n");
  return kUnusable;
}

// The log where the launcher writes it for the current user.
std::optional<std::string> defaultLogPath() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0')
    return std::nullopt;
  std::string path = home;
  for (std::string_view directory : logformat::kHomeDirectories)
    path.append("/").append(directory);
  return path.append("/").append(logformat::kFileName);
}

int showErrors(const ErrorGroups& groups, uint64_t chosen, const Options& options,
               const TextWriter& out) {
  if (groups.texts() == 0) {
    print(stderr, "mivo-log: no error texts in the " + std::to_string(chosen) +
                      (chosen == 1 ? " session" : " sessions") + " chosen\n");
    return kNoneMatched;
  }
  if (options.json)
    writeErrorJsonLines(groups, out);
  else
    writeErrorTable(groups, chosen, options.english, out);
  return kRead;
}

// The cap on the copy of a piped log that show makes; a test sets a small
// one through the environment, which no user is meant to.
uint64_t spoolCapBytes() {
  const char* test = std::getenv("MIVO_LOG_INTERNAL_TEST_SPOOL_CAP");
  if (test != nullptr && *test != '\0') {
    const std::optional<int64_t> bytes = parseInteger(test);
    if (bytes && *bytes > 0)
      return static_cast<uint64_t>(*bytes);
  }
  return kMaxSpooledBytes;
}

volatile std::sig_atomic_t stopRequested = 0;

// --follow runs until Ctrl-C (or SIGTERM), which ends it as a normal stop.
void stopFollowingOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = [](int) { stopRequested = 1; };
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0; // no SA_RESTART: the pause between looks ends at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

FollowControl followControl(OutputStream& output) {
  FollowControl control;
  control.flush = [&output] {
    output.flush();
    return output.state() == OutputStream::State::Open;
  };
  control.stopRequested = [] { return stopRequested != 0; };
  return control;
}

int run(const std::vector<std::string_view>& arguments, OutputStream& output) {
  const ParsedOptions parsed = parseOptions(arguments);
  if (!parsed.error.empty()) {
    print(stderr, "mivo-log: " + parsed.error + "; try 'mivo-log --help'\n");
    return kUnusable;
  }
  const Options& options = parsed.options;
  const TextWriter out = [&output](std::string_view text) { output.write(text); };
  if (options.command == Command::Help) {
    out(usageText());
    return kRead;
  }
  if (options.command == Command::Version) {
    out("mivo-log " MIVO_LOG_VERSION "\n");
    return kRead;
  }
  if (options.command == Command::Glossary) {
    out(glossaryMarkdown());
    return kRead;
  }

  std::string path;
  if (options.file) {
    path = *options.file;
  } else if (const std::optional<std::string> home = defaultLogPath()) {
    path = *home;
    print(stderr, "mivo-log: reading " + path + "\n");
  } else {
    return complain("HOME is not set, so there is no default log: name the log file (a "
                    "launcher run without HOME writes logs/" +
                    std::string(logformat::kFileName) + " beside its executable)");
  }

  if (options.follow && options.command == Command::Summary) {
    stopFollowingOnInterrupt();
    const std::string failure = followSummary(path, options, out, followControl(output));
    if (!failure.empty())
      return complain("cannot read " + path + ": " + failure);
    return kRead;
  }

  LogFile file;
  const bool standardInput = options.file && *options.file == "-";
  if (standardInput)
    path = "standard input";
  // Only show reads a part of the log again: the other views read a pipe as
  // it comes, in one pass, however long it runs.
  const uint64_t spoolCap = options.command == Command::Show ? spoolCapBytes() : 0;
  if (const std::optional<std::string> failure =
          standardInput ? file.openStandardInput(spoolCap) : file.open(path))
    return complain("cannot open " + path + ": " + *failure);
  LineSplitter splitter;
  if (!splitter.ready())
    return complain("cannot allocate the read buffer");
  // Sessions go out in batches as they become final, so that memory does
  // not grow with the log: the views and the errors' collector choose
  // sessions batch by batch.
  SummaryStream summary(
      options,
      file.canReadAgain() ? StampLookup([&file](uint64_t offset) { return stampAt(file, offset); })
                          : StampLookup(),
      out);
  SessionPick pick(options.showNumber);
  const bool show = options.command == Command::Show;
  const bool errors = options.command == Command::Errors;
  ErrorGroups groups;
  ErrorCollector collector(options, groups);
  const BatchSink sink = [&](const LogSummary& batch) {
    if (show)
      pick.batch(batch);
    else if (errors)
      collector.batch(batch);
    else
      summary.batch(batch);
  };
  LineObserver observer;
  if (errors)
    observer = [&collector](std::string_view line, const LineOwner& owner) {
      collector.take(line, owner);
    };
  const ReadResult read = summarizeLog(file, splitter, sink, observer);
  summary.flush(); // the rows read before a failure too
  if (!read.error.empty())
    return complain("cannot read " + path + ": " + read.error);
  const LogSummary& log = read.summary;
  if (log.bytes == 0)
    return complain(path + " is empty: the launcher has written no session to it");
  if (log.sessionCount == 0)
    return complain(path + " is not a launcher log: " +
                    (log.lines == 1 ? std::string("its one line is not")
                                    : "none of its " + std::to_string(log.lines) + " lines is") +
                    " a session header ('=== 启动时间: <time> ===')");
  if (log.linesBeforeFirstSession > 0)
    print(stderr, "mivo-log: note: " +
                      plural(log.linesBeforeFirstSession, "line before the first session header is",
                             "lines before the first session header are") +
                      " not part of any session\n");
  if (log.unrecognisedLines > 0)
    print(stderr, "mivo-log: note: " + plural(log.unrecognisedLines, "line is", "lines are") +
                      " of no kind the launcher writes, or out of their order\n");
  for (const Seam& seam : log.seams)
    print(stderr, "mivo-log: note: " + seamNote(seam) + "\n");
  if (const std::string bounds = boundsNote(log); !bounds.empty())
    print(stderr, "mivo-log: note: " + bounds + "\n");
  if (log.seamCount > log.seams.size())
    print(stderr, "mivo-log: note: and " + std::to_string(log.seamCount - log.seams.size()) +
                      " more such places\n");

  if (show) {
    size_t index = 0;
    const LogSummary* batch = pick.find(log.sessionCount, index);
    if (batch == nullptr) {
      print(stderr, "mivo-log: no session " + std::to_string(options.showNumber) + ": " + path +
                        " holds sessions 1 to " + std::to_string(log.sessionCount) +
                        " (-1 is the last)\n");
      return kNoneMatched;
    }
    const std::string failure = showSession(file, splitter, *batch, batch->sessions[index],
                                            options.english, options.raw, out);
    if (!failure.empty())
      return complain("cannot read " + path + ": " + failure);
    if (options.follow) {
      stopFollowingOnInterrupt();
      const SessionSummary& shown = batch->sessions[index];
      FollowedSession followed;
      followed.from = shown.startedAlone ? shown.firstByte : batch->sessions.front().firstByte;
      followed.firstNumber = shown.startedAlone ? shown.number : batch->sessions.front().number;
      followed.number = shown.number;
      followed.shownUpTo = log.bytes;
      const std::string lost =
          followSession(path, followed, options.english, options.raw, out, followControl(output));
      if (!lost.empty())
        return complain("cannot read " + path + ": " + lost);
    }
    return kRead;
  }

  if (errors) {
    const uint64_t chosen = collector.finish();
    if (chosen == 0) {
      print(stderr, "mivo-log: no session matches (of " + std::to_string(log.sessionCount) +
                        " in " + path + ")\n");
      return kNoneMatched;
    }
    return showErrors(groups, chosen, options, out);
  }
  if (summary.finish(log.sessionCount) == 0) {
    print(stderr, "mivo-log: no session matches (of " + std::to_string(log.sessionCount) + " in " +
                      path + ")\n");
    return kNoneMatched;
  }
  return kRead;
}

} // namespace

} // namespace mivolog

int main(int argc, char** argv) {
  // A reader that has gone shows as EPIPE on a write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  mivolog::OutputStream output(STDOUT_FILENO);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const int status = mivolog::run(arguments, output);
  output.flush();
  switch (output.state()) {
  case mivolog::OutputStream::State::Open:
    return status;
  case mivolog::OutputStream::State::ReaderGone:
    // `mivo-log | head -1`: the reader took what it wanted.
    return status;
  case mivolog::OutputStream::State::Failed:
    break;
  }
  mivolog::print(stderr, "mivo-log: cannot write the output: " + output.failure() + "\n");
  return mivolog::kUnusable;
}
