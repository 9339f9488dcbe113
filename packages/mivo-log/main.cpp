// mivo-log: reads the Mivo launcher's session log for the people who
// support Mivo. Exit status: 0 sessions read, 1 a filter or show matched
// none, 2 unusable input or a wrong command line.
#include "gloss_table.h"
#include "log_format.h"
#include "log_reader.h"
#include "options.h"
#include "session_pick.h"
#include "show_view.h"
#include "summary_stream.h"
#include "summary_view.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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

int run(const std::vector<std::string_view>& arguments) {
  const ParsedOptions parsed = parseOptions(arguments);
  if (!parsed.error.empty()) {
    print(stderr, "mivo-log: " + parsed.error + "\n\n" + usageText());
    return kUnusable;
  }
  const Options& options = parsed.options;
  if (options.command == Command::Help) {
    print(stdout, usageText());
    return kRead;
  }
  if (options.command == Command::Glossary) {
    print(stdout, glossaryMarkdown());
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

  LogFile file;
  const bool standardInput = options.file && *options.file == "-";
  if (standardInput)
    path = "standard input";
  if (const std::optional<std::string> failure =
          standardInput ? file.openStandardInput() : file.open(path))
    return complain("cannot open " + path + ": " + *failure);
  LineSplitter splitter;
  if (!splitter.ready())
    return complain("cannot allocate the read buffer");
  // Sessions go out in batches as they become final, so that memory does
  // not grow with the log.
  const TextWriter out = [](std::string_view text) { print(stdout, text); };
  SummaryStream summary(
      options, [&file](uint64_t offset) { return stampAt(file, offset); }, out);
  SessionPick pick(options.showNumber);
  const bool show = options.command == Command::Show;
  const ReadResult read = summarizeLog(file, splitter, [&](const LogSummary& batch) {
    if (show)
      pick.batch(batch);
    else
      summary.batch(batch);
  });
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

  if (show) {
    size_t index = 0;
    const LogSummary* batch = pick.find(log.sessionCount, index);
    if (batch == nullptr) {
      print(stderr, "mivo-log: no session " + std::to_string(options.showNumber) + ": " + path +
                        " holds sessions 1 to " + std::to_string(log.sessionCount) +
                        " (-1 is the last)\n");
      return kNoneMatched;
    }
    const std::string failure =
        showSession(file, splitter, *batch, batch->sessions[index], options.english,
                    [](std::string_view text) { print(stdout, text); });
    if (!failure.empty())
      return complain("cannot read " + path + ": " + failure);
    return kRead;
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
  static char outputBuffer[1 << 16];
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const int status = mivolog::run(arguments);
  if (std::fflush(stdout) != 0)
    return 2;
  return status;
}
