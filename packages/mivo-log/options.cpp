/*
 * Turns the command line into an Options value, or into a message that says why it cannot be used,
 * and holds the help text. A loop over the arguments picks the command and fills in the options, a
 * log named by show FILE:N then replaces the list of files, and a chain of checks refuses
 * combinations that do not go together. The checks wait until the loop is done, since an option
 * may stand before or after the command it conflicts with. --help and --version leave from inside
 * the loop and so skip the later stages.
 */
#include "options.h"

#include "log_format_text.h"
#include "text_escape.h"

#include <algorithm>

namespace mivolog {

// One literal that nothing ties to parseOptions: an option, a command or a refused combination
// that changes there has to be changed here by hand.
std::string usageText() {
  return "usage: mivo-log [--failed] [--certain] [--since TIME] [--until TIME] [--last N]\n"
         "                [--json] [--english] [--follow] [FILE...]\n"
         "       mivo-log show N [--english | --raw | --json] [--follow] [FILE]\n"
         "       mivo-log show FILE:N [--english | --raw | --json] [FILE...]\n"
         "       mivo-log errors [--failed] [--since TIME] [--until TIME] [--last N]\n"
         "                [--json | --english] [FILE...]\n"
         "       mivo-log days [--failed] [--since TIME] [--until TIME] [--last N]\n"
         "                [--json] [FILE...]\n"
         "       mivo-log report [--failed] [--since TIME] [--until TIME] [--last N]\n"
         "                [FILE...] > report.html\n"
         "       mivo-log --glossary | --version | --help\n"
         "\n"
         "Reads the Mivo launcher's session logs, each FILE once and in turn (- for\n"
         "standard input) or, without one, standard input when a pipe or file is\n"
         "there (not with --follow), else $HOME/Library/Logs/Mivo/launcher.log.\n"
         "With several, each session keeps its number in its own log, the table\n"
         "and --json name its log, --last counts over all of them, and a log that\n"
         "cannot be read is named and skipped (exit status 2).\n"
         "\n"
         "  (no command)   one line per session, oldest first, then the totals\n"
         "  show N         the lines of session N as they stand (-1: the last;\n"
         "                 FILE:N, session N of FILE),\n"
         "                 control bytes shown as \\xNN, characters that reorder\n"
         "                 a line or have no width as \\uXXXX, and the CR before\n"
         "                 a line feed left out\n"
         "  errors         the error texts of the sessions chosen, grouped: texts\n"
         "                 that differ only in numbers, addresses or hex count\n"
         "                 together; one example each, most frequent first;\n"
         "                 with several logs, in how many logs each occurs\n"
         "  days           a row per local day (as the log wrote it) of the\n"
         "                 sessions chosen, days without sessions too: how they\n"
         "                 ended, the uncertain ones, the error texts, the longest\n"
         "  report         one HTML file, nothing fetched: the logs read, a timeline\n"
         "                 of the sessions, bars per day, the error groups, a row\n"
         "                 per session (failed ones open to their lines)\n"
         "  --english      an English gloss below each launcher line (show), each\n"
         "                 fatal message (the table) or launcher text (errors)\n"
         "  --raw          with show: the bytes as written, control bytes too\n"
         "  --failed       sessions that did not end with status 0, or hold an\n"
         "                 error record or a sweep failure; also an uncertain one\n"
         "                 that another reading fails (the table says why)\n"
         "  --certain      only sessions whose reading rests on no guess (no ?)\n"
         "  --since TIME   sessions that started at or after TIME\n"
         "  --until TIME   sessions that started at or before TIME\n"
         "                 TIME: RFC 3339 (2025-11-12T17:05:40+08:00), a time\n"
         "                 without offset (2025-11-12T17:05:40 or \"2025-11-12\n"
         "                 17:05:40\", this machine's local time, TZ) or a date\n"
         "                 (2025-11-12, the day as the log writes it)\n"
         "  --last N       the last N of the sessions chosen\n"
         "  --json         one JSON object per session, group or (show) line, as\n"
         "                 JSON Lines; show's: session, kind, stream, time,\n"
         "                 text, owner (own, shared, guess or orphaned, with\n"
         "                 sessions and read_as)\n"
         "  -f, --follow   then keep reading the log as it grows, or from its\n"
         "                 start when it is replaced: a row (or JSON object) for\n"
         "                 each session when it ends, then the totals of those\n"
         "                 that have ended; with show -1, its lines as they\n"
         "                 come, then those of each newer session. A FILE not\n"
         "                 there yet is waited for (as tail -F does), with a\n"
         "                 note. Not with - (standard input). Ctrl-C ends it.\n"
         "  --glossary     the launcher's texts in English, as a Markdown table\n"
         "  --version      the version of this mivo-log\n"
         "\n"
         "The table's columns: # the session's number (* when another launcher\n"
         "wrote to the log at the same time); start as its header wrote it; took,\n"
         "from start to end time (>= at least, for an unfinished session); stdout\n"
         "and stderr, the lines relayed from the updater; errors, the output error\n"
         "records; swept, the processes named Mivo the sweep ended; sweep-fail,\n"
         "the kills that failed; ended: status N, a signal (status 255: the log\n"
         "does not say which), fatal: <message>, or unfinished (no closing block:\n"
         "the launcher was killed, or still runs).\n"
         "\n"
         "? after the number: uncertain. No record names the launcher that wrote\n"
         "it, and a user's file can hold anything, so a reading may rest on a\n"
         "guess; its status and counts are then the likelier reading, not a fact,\n"
         "and a note below the table (JSON: doubt) gives each reason:\n"
         "  overlap           ran at once with another launcher, both writing\n"
         "  after-unfinished  an unfinished session had written nothing since it\n"
         "                    started (killed, or still running)\n"
         "  silent-overlap    it had written nothing since a later one started\n"
         "  orphaned          launcher lines after its end: a second closing block\n"
         "                    or another hand's (the note gives their status)\n"
         "  damage            lines of no kind the launcher writes, by number\n"
         "  bound             more sessions open at once than the reader follows\n"
         "A session that has not ended stays a possible writer of the lines after\n"
         "it until four later sessions have started without a line from it, or\n"
         "the log shows another log joined on (a seam: another bundle and a clock\n"
         "that jumps), which is noted with its line.\n"
         "\n"
         "The columns of errors: kind (stderr: the updater's standard error;\n"
         "error: an error record; fatal: a fatal stop's message; kill-failure: a\n"
         "kill of the sweep that failed); count, the texts of the group; sessions,\n"
         "how many sessions wrote them; numbers, the first three of those\n"
         "sessions (all of them in --json, session_numbers; with several logs,\n"
         "each as FILE:N); first and last, when (the time of the text's record,\n"
         "or of the record before it); text, the first one as written; with\n"
         "several logs, files: in how many logs. A fatal stop counts once, as\n"
         "fatal. The total counts the sessions that wrote error texts, of those\n"
         "chosen.\n"
         "\n"
         "The columns of days: ok (status 0, no error record, no sweep failure),\n"
         "failed (exited otherwise), signal, fatal, unfinished (these add up to the\n"
         "sessions), uncertain (any of them read on a guess), error-texts (what\n"
         "errors counts), longest (of the sessions that ended).\n"
         "\n"
         "Examples:\n"
         "  mivo-log errors --json alice/launcher.log bob/launcher.log\n"
         "  mivo-log days --since 2026-03-01 launcher.log\n"
         "  mivo-log report --failed */launcher.log > report.html\n"
         "  mivo-log show bob/launcher.log:12 --english\n"
         "\n"
         "Exit status: 0 sessions read, 1 a filter or show matched none, or errors\n"
         "found none, 2 unusable input (any of the logs), a wrong command line or\n"
         "output that could not be written. A reader that stops reading (| head)\n"
         "ends it quietly.\n";
}

// Goes through the arguments once, left to right, and stops at the first it cannot use. An empty
// error means success; after a failure options still holds what was read up to that point, so a
// caller has to look at error first. Repeating an option is no error, the later value replaces the
// earlier: --last 5 --last 2 keeps 2. File names are copied into strings and so outlive the views
// passed in.
ParsedOptions parseOptions(const std::vector<std::string_view>& arguments) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  bool endOfOptions = false;
  // Only noted in the loop: whether --glossary stands alone is known once the whole line has been
  // read.
  bool glossary = false;
  std::optional<std::string> showFile; // of show FILE:N
  // Returns a copy of parsed with the message set, so that a refusal anywhere below is a single
  // return statement.
  auto fail = [&parsed](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };
  // The index also moves inside the body: show and value() step over the argument they consume, so
  // that it is not read again as an option or a file.
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    std::optional<std::string_view> attached;
    if (!endOfOptions && argument.starts_with("--")) {
      // Splits at the first equals sign, so a value may hold more of them: --since=2025-11-12
      // becomes --since with 2025-11-12 attached. Only the long form is split; -f=x stays whole
      // and ends as an unknown option.
      if (const size_t equals = argument.find('='); equals != std::string_view::npos) {
        attached = argument.substr(equals + 1);
        argument = argument.substr(0, equals);
      }
    }
    // Gives the attached value, even an empty one, or else consumes the next argument whatever it
    // looks like: in --last --json the text --json is taken as the number and refused as one. With
    // neither, it sets the error itself, so callers return parsed as it is and do not go through
    // fail.
    auto value = [&](std::string_view name) -> std::optional<std::string_view> {
      if (attached)
        return attached;
      if (i + 1 < arguments.size())
        return arguments[++i];
      parsed.error = std::string(name) + " needs a value";
      return std::nullopt;
    };
    // An attached value is looked at only by value(), which these options do not call. A new
    // option without a value has to be added here, or text after its equals sign would be dropped
    // without a word.
    const bool takesNoValue = argument == "--json" || argument == "--failed" ||
                              argument == "--certain" || argument == "--english" ||
                              argument == "--glossary" || argument == "--help" ||
                              argument == "--" || argument == "--raw" || argument == "--version" ||
                              argument == "--follow";
    if (attached && takesNoValue)
      return fail(terminalText(argument) + " takes no value");
    // A lone - is a file name (standard input), not an option. After -- everything lands here, so
    // a log whose name starts with a dash, or a second --, can be named.
    if (endOfOptions || argument == "-" || !argument.starts_with("-")) {
      // A command word counts only before the first file and while no other command is chosen. In
      // errors days the second word is a file name, and so is show after --. Options may come
      // first: --json errors still selects errors.
      const bool commandPlace =
          !endOfOptions && options.command == Command::Summary && options.files.empty();
      if (commandPlace && argument == "show") {
        if (i + 1 >= arguments.size())
          return fail("show needs a session number");
        // Taken without looking for options, or the -1 of show -1 would be refused as an unknown
        // one. For the same reason the number has to follow show directly: show --follow -1 fails.
        const std::string_view named = arguments[++i];
        // FILE:N names a session of one of several logs.
        const size_t colon = named.rfind(':');
        // A plain number is tried first and FILE:N only when that fails. The last colon is the one
        // that counts, so a:b.log:3 is session 3 of a:b.log, and a colon in first place is refused
        // because it leaves no file name.
        std::optional<int64_t> number = parseInteger(named);
        if (!number && colon != std::string_view::npos && colon > 0) {
          number = parseInteger(named.substr(colon + 1));
          if (number)
            showFile = std::string(named.substr(0, colon));
        }
        // Zero names no session, as counting starts at 1 from the front and at -1 from the end.
        // showNumber is therefore never 0 once the command is Show.
        if (!number || *number == 0)
          return fail("show needs a session number from 1, or from -1 counting from the end, "
                      "or FILE:N; not '" +
                      terminalText(named) + "'");
        options.command = Command::Show;
        options.showNumber = *number;
        continue;
      }
      if (commandPlace && (argument == "errors" || argument == "days" || argument == "report")) {
        options.command = argument == "errors" ? Command::Errors
                          : argument == "days" ? Command::Days
                                               : Command::Report;
        continue;
      }
      options.files.emplace_back(argument);
    } else if (argument == "--") {
      endOfOptions = true;
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--failed") {
      options.failed = true;
    } else if (argument == "--certain") {
      options.certain = true;
    } else if (argument == "--english") {
      options.english = true;
    } else if (argument == "--glossary") {
      glossary = true;
    } else if (argument == "--raw") {
      options.raw = true;
    } else if (argument == "--follow" || argument == "-f") {
      options.follow = true;
    } else if (argument == "--help" || argument == "-h") {
      // Returns with error empty and without the checks below, so --json --raw --help still gives
      // the help. Arguments after it are not read, but a mistake before it has already been
      // reported.
      options.command = Command::Help;
      return parsed;
    } else if (argument == "--version") {
      options.command = Command::Version;
      return parsed;
    } else if (argument == "--since" || argument == "--until") {
      const std::optional<std::string_view> text = value(argument);
      if (!text)
        return parsed;
      // The flag tells parseBound which end of the range the text stands for; the same comparison
      // then picks the field to store it in.
      const std::optional<TimeBound> bound = parseBound(*text, argument == "--since");
      if (!bound)
        return fail(std::string(argument) + ": '" + terminalText(*text) +
                    "' is neither an RFC 3339 time (2025-11-12T17:05:40+08:00) nor a date "
                    "(2025-11-12)");
      (argument == "--since" ? options.since : options.until) = bound;
    } else if (argument == "--last") {
      const std::optional<std::string_view> text = value(argument);
      if (!text)
        return parsed;
      const std::optional<int64_t> count = parseInteger(*text);
      // Refusing what is below 1 also makes the cast to unsigned below lossless. Without it a
      // negative count would turn into a huge one.
      if (!count || *count < 1)
        return fail("--last needs a number of sessions from 1; not '" + terminalText(*text) + "'");
      options.last = static_cast<uint64_t>(*count);
    } else {
      // Quotes the argument as typed, with any attached value, since argument itself may have been
      // cut at the equals sign. The index has not moved on this path, so it still points at the
      // right one.
      return fail("unknown option '" + terminalText(arguments[i]) + "'");
    }
  }
  if (showFile) {
    // show FILE:N reads FILE; the logs named after it, as the table's
    // command line names them, must hold it.
    if (!options.files.empty() &&
        std::find(options.files.begin(), options.files.end(), *showFile) == options.files.end())
      return fail("show " + terminalText(*showFile) + ":N: " + terminalText(*showFile) +
                  " is not one of the logs named");
    // Narrows the list to the one log: show b.log:12 a.log b.log reads b.log alone. Names are
    // compared as text, so ./b.log does not count as b.log. The check further down against several
    // files then concerns show N only.
    options.files = {*showFile};
  }
  // The options that choose among sessions. --json is kept apart because it changes only the form
  // of the output: show accepts it but none of these, while --glossary refuses both kinds.
  const bool selects =
      options.failed || options.certain || options.since || options.until || options.last;
  const bool filters = options.json || selects;
  // The first rule that matches gives the only message, so the order decides what the user is told
  // when several are broken. Later rules also lean on earlier ones having returned.
  if (glossary) {
    if (filters || options.english || options.raw || options.follow || !options.files.empty() ||
        options.command != Command::Summary)
      return fail("--glossary takes nothing else");
    options.command = Command::Glossary;
  } else if (options.command == Command::Show && selects) {
    return fail("show takes only --english, --raw or --json, and FILE");
  } else if (options.json && options.raw) {
    return fail("--raw or --json, not both");
  } else if (options.english && options.json) {
    return fail("--english goes with a table or show N, not with --json");
  } else if (options.english && options.raw) {
    return fail("show takes --english or --raw, not both");
  } else if (options.raw && options.command != Command::Show) {
    return fail("--raw goes with show N");
  } else if (options.follow && options.command == Command::Errors) {
    return fail("--follow goes with the table, --json or show -1, not with errors");
  } else if (options.follow && options.command == Command::Show && options.showNumber != -1) {
    // An older session cannot be followed, only the end of the log. FILE:-1 passes as well as -1,
    // since both forms end up in showNumber.
    return fail("show follows only the last session: show -1 --follow");
  } else if (options.command == Command::Show && options.files.size() > 1) {
    // Reached with several files only by show N, where the number alone does not say which log is
    // meant: show 3 a.log b.log is refused, show a.log:3 a.log b.log is not.
    return fail("show takes one session: show N FILE, or show FILE:N");
  } else if (options.follow && options.files.size() > 1) {
    return fail("--follow reads one log file");
  } else if (options.follow &&
             (options.command == Command::Days || options.command == Command::Report)) {
    return fail("--follow goes with the table, --json or show -1");
  } else if (options.english && options.command == Command::Days) {
    return fail("days takes no --english");
  } else if (options.json && options.command == Command::Report) {
    return fail("report writes HTML, not --json");
  } else if (options.follow && !options.files.empty() && options.files[0] == "-") {
    // Looking at the first entry is enough, as a longer list was refused above when following. An
    // empty list passes: it stands for the user's own log, which can grow.
    return fail("--follow reads a file that grows, not standard input");
  } else if (options.follow && options.last) {
    // While a log grows its last N sessions keep changing, so a row printed early could drop out
    // of them later. The other filters judge each session by itself.
    return fail("--follow goes with the filters but --last");
  }
  return parsed;
}

} // namespace mivolog
