#include "options.h"

#include "log_format_text.h"

namespace mivolog {

std::string usageText() {
  return "usage: mivo-log [--failed] [--since TIME] [--until TIME] [--last N] [--json] [FILE]\n"
         "       mivo-log show N [--english] [FILE]\n"
         "       mivo-log --glossary\n"
         "\n"
         "Reads the Mivo launcher's session log, FILE (- for standard input) or,\n"
         "without it, $HOME/Library/Logs/Mivo/launcher.log.\n"
         "\n"
         "  (no command)   one line per session, oldest first, then the totals\n"
         "  show N         the lines of session N as they stand (-1: the last)\n"
         "  --english      with show: an English gloss below each launcher line\n"
         "  --failed       sessions that did not end with status 0, or hold an\n"
         "                 error record or a sweep failure\n"
         "  --since TIME   sessions that started at or after TIME\n"
         "  --until TIME   sessions that started at or before TIME\n"
         "                 TIME: RFC 3339 (2025-11-12T17:05:40+08:00) or a date\n"
         "                 (2025-11-12, the day as the log writes it)\n"
         "  --last N       the last N of the sessions chosen\n"
         "  --json         one JSON object per session (JSON Lines)\n"
         "  --glossary     the launcher's texts in English, as a Markdown table\n"
         "\n"
         "Exit status: 0 sessions read, 1 a filter or show matched none, 2 unusable\n"
         "input or a wrong command line.\n";
}

ParsedOptions parseOptions(const std::vector<std::string_view>& arguments) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  bool endOfOptions = false;
  bool glossary = false;
  auto fail = [&parsed](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    std::optional<std::string_view> attached;
    if (!endOfOptions && argument.starts_with("--")) {
      if (const size_t equals = argument.find('='); equals != std::string_view::npos) {
        attached = argument.substr(equals + 1);
        argument = argument.substr(0, equals);
      }
    }
    auto value = [&](std::string_view name) -> std::optional<std::string_view> {
      if (attached)
        return attached;
      if (i + 1 < arguments.size())
        return arguments[++i];
      parsed.error = std::string(name) + " needs a value";
      return std::nullopt;
    };
    const bool takesNoValue = argument == "--json" || argument == "--failed" ||
                              argument == "--english" || argument == "--glossary" ||
                              argument == "--help" || argument == "--";
    if (attached && takesNoValue)
      return fail(std::string(argument) + " takes no value");
    if (endOfOptions || argument == "-" || !argument.starts_with("-")) {
      if (!endOfOptions && options.command == Command::Summary && !options.file &&
          argument == "show") {
        if (i + 1 >= arguments.size())
          return fail("show needs a session number");
        const std::optional<int64_t> number = parseInteger(arguments[++i]);
        if (!number || *number == 0)
          return fail("show needs a session number from 1, or from -1 counting from the end; "
                      "not '" +
                      std::string(arguments[i]) + "'");
        options.command = Command::Show;
        options.showNumber = *number;
        continue;
      }
      if (options.file)
        return fail("one log file at most; got '" + *options.file + "' and '" +
                    std::string(argument) + "'");
      options.file = std::string(argument);
    } else if (argument == "--") {
      endOfOptions = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--failed") {
      options.failed = true;
    } else if (argument == "--english") {
      options.english = true;
    } else if (argument == "--glossary") {
      glossary = true;
    } else if (argument == "--help" || argument == "-h") {
      options.command = Command::Help;
      return parsed;
    } else if (argument == "--since" || argument == "--until") {
      const std::optional<std::string_view> text = value(argument);
      if (!text)
        return parsed;
      const std::optional<TimeBound> bound = parseBound(*text, argument == "--since");
      if (!bound)
        return fail(std::string(argument) + ": '" + std::string(*text) +
                    "' is neither an RFC 3339 time (2025-11-12T17:05:40+08:00) nor a date "
                    "(2025-11-12)");
      (argument == "--since" ? options.since : options.until) = bound;
    } else if (argument == "--last") {
      const std::optional<std::string_view> text = value(argument);
      if (!text)
        return parsed;
      const std::optional<int64_t> count = parseInteger(*text);
      if (!count || *count < 1)
        return fail("--last needs a number of sessions from 1; not '" + std::string(*text) + "'");
      options.last = static_cast<uint64_t>(*count);
    } else {
      return fail("unknown option '" + std::string(arguments[i]) + "'");
    }
  }
  const bool filters =
      options.json || options.failed || options.since || options.until || options.last;
  if (glossary) {
    if (filters || options.english || options.file || options.command != Command::Summary)
      return fail("--glossary takes nothing else");
    options.command = Command::Glossary;
  } else if (options.command == Command::Show && filters) {
    return fail("show takes only --english and FILE");
  } else if (options.command != Command::Show && options.english) {
    return fail("--english goes with show N");
  }
  return parsed;
}

} // namespace mivolog
