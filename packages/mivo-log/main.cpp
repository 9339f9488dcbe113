// mivo-log: reads the Mivo launcher's session log for the people who
// support Mivo. Exit status: 0 sessions read, 1 a filter or show matched
// none or errors found none, 2 unusable input, a wrong command line or
// output that could not be written.
#include "errors_view.h"
#include "gloss_table.h"
#include "log_format.h"
#include "log_reader.h"
#include "options.h"
#include "output_stream.h"
#include "session_select.h"
#include "show_view.h"
#include "summary_view.h"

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

int showErrors(LogFile& file, LineSplitter& splitter, const LogSummary& log,
               const std::vector<size_t>& chosen, const Options& options, const std::string& path,
               const TextWriter& out) {
  ErrorGroups groups;
  const std::string failure = collectErrors(file, splitter, log, chosen, groups);
  if (!failure.empty())
    return complain("cannot read " + path + ": " + failure);
  if (groups.texts() == 0) {
    print(stderr, "mivo-log: no error texts in the " + std::to_string(chosen.size()) +
                      (chosen.size() == 1 ? " session" : " sessions") + " chosen\n");
    return kNoneMatched;
  }
  if (options.json)
    writeErrorJsonLines(groups, out);
  else
    writeErrorTable(groups, chosen.size(), options.english, out);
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

  std::string path;
  if (options.file) {
    path = *options.file;
  } else if (const std::optional<std::string> home = defaultLogPath()) {
    path = *home;
    print(stderr, "mivo-log: reading " + path + "\n");
  } else {
    return complain("HOME is not set, so there is no default log: name the log file");
  }

  LogFile file;
  if (const std::optional<std::string> failure = file.open(path)) {
    std::string message = "cannot open " + path + ": " + *failure;
    if (!options.file)
      message += " (without HOME, the launcher writes logs/" + std::string(logformat::kFileName) +
                 " beside its executable instead)";
    return complain(message);
  }
  LineSplitter splitter;
  if (!splitter.ready())
    return complain("cannot allocate the read buffer");
  const ReadResult read = summarizeLog(file, splitter);
  if (!read.error.empty())
    return complain("cannot read " + path + ": " + read.error);
  const LogSummary& log = read.summary;
  if (log.bytes == 0)
    return complain(path + " is empty: the launcher has written no session to it");
  if (log.sessions.empty())
    return complain(path + " is not a launcher log: none of its " + std::to_string(log.lines) +
                    " lines is a session header ('=== 启动时间: <time> ===')");
  if (log.linesBeforeFirstSession > 0)
    print(stderr, "mivo-log: note: " + std::to_string(log.linesBeforeFirstSession) +
                      " lines before the first session header are not part of any session\n");
  if (log.unrecognisedLines > 0)
    print(stderr, "mivo-log: note: " + std::to_string(log.unrecognisedLines) +
                      " lines are of no kind the launcher writes, or out of their order\n");

  if (options.command == Command::Show) {
    const std::optional<size_t> index = sessionIndex(options.showNumber, log.sessions.size());
    if (!index) {
      print(stderr, "mivo-log: no session " + std::to_string(options.showNumber) + ": " + path +
                        " holds sessions 1 to " + std::to_string(log.sessions.size()) +
                        " (-1 is the last)\n");
      return kNoneMatched;
    }
    const std::string failure =
        showSession(file, splitter, log, log.sessions[*index], options.english, options.raw, out);
    if (!failure.empty())
      return complain("cannot read " + path + ": " + failure);
    return kRead;
  }

  const std::vector<size_t> chosen = selectSessions(log, options);
  if (chosen.empty()) {
    print(stderr, "mivo-log: no session matches (of " + std::to_string(log.sessions.size()) +
                      " in " + path + ")\n");
    return kNoneMatched;
  }
  if (options.command == Command::Errors)
    return showErrors(file, splitter, log, chosen, options, path, out);
  if (options.json)
    writeJsonLines(log, chosen, out);
  else
    writeTable(
        log, chosen, [&file](uint64_t offset) { return stampAt(file, offset); }, options.english,
        out);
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
