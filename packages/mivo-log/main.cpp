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
#include "log_input.h"
#include "log_reader.h"
#include "log_views.h"
#include "options.h"
#include "output_stream.h"
#include "session_pick.h"
#include "session_select.h"
#include "show_view.h"
#include "summary_stream.h"
#include "text_escape.h"

#include <algorithm>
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

// show N: the one log read to find the session, then its lines read again.
int showOne(const std::string& path, const Options& options, const TextWriter& out,
            OutputStream& output) {
  LineSplitter splitter;
  if (!splitter.ready())
    return complain("cannot allocate the read buffer");
  LogFile file;
  SessionPick pick(options.showNumber);
  // show reads a part of the log again, which a pipe cannot give: a piped
  // log is first copied.
  const LogPass pass = readLog(
      path, file, splitter, spoolCapBytes(), false,
      [&pick](const LogSummary& batch) { pick.batch(batch); }, nullptr);
  if (!pass.failure.empty())
    return complain(pass.failure);
  printNotes(pass, path, false);
  const LogSummary& log = pass.summary;
  size_t index = 0;
  const LogSummary* batch = pick.find(log.sessionCount, index);
  if (batch == nullptr) {
    print(stderr, "mivo-log: no session " + std::to_string(options.showNumber) + ": " +
                      logName(path) + " holds sessions 1 to " + std::to_string(log.sessionCount) +
                      " (-1 is the last)\n");
    return kNoneMatched;
  }
  const ShowForm form{options.english, options.raw, options.json};
  const std::string failure =
      showSession(file, splitter, *batch, batch->sessions[index], form, out);
  if (!failure.empty())
    return complain("cannot read " + logName(path) + ": " + terminalText(failure));
  if (batch->sessions[index].ending == Ending::Unfinished && !options.follow)
    print(stderr, "mivo-log: note: session " + std::to_string(batch->sessions[index].number) +
                      " is unfinished: it has no closing block, as its launcher was still "
                      "running when the log was read, or was killed\n");
  if (options.follow) {
    stopFollowingOnInterrupt();
    const SessionSummary& picked = batch->sessions[index];
    FollowedSession followed;
    followed.from = picked.startedAlone ? picked.firstByte : batch->sessions.front().firstByte;
    followed.firstNumber = picked.startedAlone ? picked.number : batch->sessions.front().number;
    followed.number = picked.number;
    followed.shownUpTo = log.bytes;
    const std::string lost = followSession(path, followed, form, out, followControl(output));
    if (!lost.empty())
      return complain("cannot read " + logName(path) + ": " + terminalText(lost));
  }
  return kRead;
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

  std::vector<std::string> paths = distinctLogs(options.files);
  if (paths.empty() && !options.follow && standardInputIsData()) {
    // `cat log | mivo-log`: with no file named, a pipe or a file on
    // standard input is the log (not with --follow, which reads a file
    // that grows). Said, as the default log is: over ssh without a
    // terminal, standard input is a socket that may never end.
    paths.push_back("-");
    print(stderr, "mivo-log: reading standard input (a pipe or a file; name the log to read "
                  "another)\n");
  } else if (paths.empty()) {
    const std::optional<std::string> home = defaultLogPath();
    if (!home)
      return complain("HOME is not set, so there is no default log: name the log file (a "
                      "launcher run without HOME writes logs/" +
                      std::string(logformat::kFileName) + " beside its executable)");
    paths.push_back(*home);
    print(stderr, "mivo-log: reading " + terminalText(*home) + "\n");
  }
  if (options.follow && options.command == Command::Summary) {
    stopFollowingOnInterrupt();
    const std::string failure = followSummary(paths[0], options, out, followControl(output));
    if (!failure.empty())
      return complain("cannot read " + logName(paths[0]) + ": " + terminalText(failure));
    return kRead;
  }
  if (options.command == Command::Show)
    return showOne(paths[0], options, out, output);
  return runLogViews(paths, options, out);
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
