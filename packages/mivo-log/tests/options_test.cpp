/*
 * Checks how command-line arguments become a command, filters and a log file, and which message
 * each mistake earns. Every case passes a list of arguments to parseOptions and inspects the
 * returned ParsedOptions, where an empty error means success. The first test covers accepted
 * lines, including file names that look like options; the second looks for a telling part of each
 * error message.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace mivolog {
namespace FILE_LOCAL {

ParsedOptions parse(std::vector<std::string_view> arguments) {
  return parseOptions(arguments);
}

TEST(OptionsTest, CommandsFiltersAndFile) {
  ParsedOptions p = parse({});
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.options.command, Command::Summary);
  EXPECT_FALSE(p.options.file);

  // A value may be the next argument or follow an equals sign; both spellings are used here.
  p = parse({"--failed", "--since", "2025-11-12", "--until=2025-11-13T10:00:00Z", "--last", "3",
             "--json", "log.txt"});
  ASSERT_EQ(p.error, "");
  EXPECT_TRUE(p.options.failed);
  EXPECT_TRUE(p.options.json);
  // This has to be an ASSERT, because the lines below dereference all three optionals.
  ASSERT_TRUE(p.options.since && p.options.until && p.options.last);
  EXPECT_TRUE(p.options.since->isDate);
  EXPECT_FALSE(p.options.until->isDate);
  EXPECT_EQ(*p.options.last, 3u);
  EXPECT_EQ(*p.options.file, "log.txt");

  // After show, "-1" is a session number and not an unknown option. Negative numbers count from
  // the end of the log, so -1 is the last session.
  p = parse({"show", "-1", "--english", "x.log"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.command, Command::Show);
  EXPECT_EQ(p.options.showNumber, -1);
  EXPECT_TRUE(p.options.english);
  EXPECT_EQ(*p.options.file, "x.log");

  // A file named like an option or like the command.
  p = parse({"--", "--json"});
  EXPECT_EQ(*p.options.file, "--json");
  // After "--" even a command's name is a file, so the command stays Summary.
  p = parse({"--json", "--", "show"});
  EXPECT_EQ(p.options.command, Command::Summary);
  EXPECT_EQ(*p.options.file, "show");
  EXPECT_EQ(*parse({"-"}).options.file, "-");

  p = parse({"errors", "--failed", "--last", "2", "--json", "x.log"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.command, Command::Errors);
  EXPECT_TRUE(p.options.failed && p.options.json);
  EXPECT_EQ(*p.options.file, "x.log");
  EXPECT_EQ(*parse({"--", "errors"}).options.file, "errors");
  EXPECT_TRUE(parse({"errors", "--english"}).options.english);
  EXPECT_TRUE(parse({"--english"}).options.english); // the table's fatal messages
  p = parse({"show", "2", "--raw"});
  ASSERT_EQ(p.error, "");
  EXPECT_TRUE(p.options.raw);
  // Following works with the summary, with --json and --failed, and with show -1; the mistakes
  // below include show 2 and errors, which refuse it.
  for (const auto& arguments : std::vector<std::vector<std::string_view>>{
           {"-f", "x.log"}, {"--follow", "--json", "--failed"}, {"show", "-1", "-f", "--raw"}}) {
    p = parse(arguments);
    EXPECT_EQ(p.error, "") << arguments[0];
    EXPECT_TRUE(p.options.follow) << arguments[0];
  }
  // --version and --help take effect before the unknown option after them is reported. --glossary
  // differs: it refuses company.
  EXPECT_EQ(parse({"--version", "--bogus"}).options.command, Command::Version);

  EXPECT_EQ(parse({"--glossary"}).options.command, Command::Glossary);
  EXPECT_EQ(parse({"--help", "--bogus"}).options.command, Command::Help);
  EXPECT_EQ(parse({"-h"}).options.command, Command::Help);
}

TEST(OptionsTest, MistakesAreNamed) {
  struct Case {
    std::vector<std::string_view> arguments;
    const char* error; // a part of the message
  };
  // Some rows hinge on how an argument is consumed. "-2" after --last is taken as its value, not
  // as an option; twenty nines exceed 64 bits and get the same message as a malformed number;
  // after errors, "show" and "1" are two file names, hence one too many.
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"a.log", "b.log"}, "one log file at most"},
      {{"--since"}, "--since needs a value"},
      {{"--since", "yesterday"}, "'yesterday' is neither an RFC 3339 time"},
      {{"--until=2025-02-30"}, "--until: '2025-02-30' is neither"},
      {{"--last", "0"}, "--last needs a number of sessions from 1"},
      {{"--last", "-2"}, "--last needs a number"},
      {{"--last", "3x"}, "--last needs a number"},
      {{"--last", "99999999999999999999"}, "--last needs a number"},
      {{"show"}, "show needs a session number"},
      {{"show", "0"}, "show needs a session number from 1"},
      {{"show", "first"}, "not 'first'"},
      {{"show", "1", "--json"}, "show takes only --english or --raw, and FILE"},
      {{"show", "1", "--last", "2"}, "show takes only"},
      {{"--english", "--json"}, "--english goes with a table or show N, not with --json"},
      {{"errors", "--json", "--english"}, "not with --json"},
      {{"show", "1", "--raw", "--english"}, "--english or --raw, not both"},
      {{"--raw"}, "--raw goes with show N"},
      {{"errors", "--raw"}, "--raw goes with show N"},
      {{"--raw=1"}, "--raw takes no value"},
      {{"--version=2"}, "--version takes no value"},
      {{"errors", "show", "1"}, "one log file at most"},
      {{"--glossary", "--raw"}, "--glossary takes nothing else"},
      {{"--glossary", "x.log"}, "--glossary takes nothing else"},
      {{"--json=yes"}, "--json takes no value"},
      {{"--follow=1"}, "--follow takes no value"},
      {{"-f", "-"}, "not standard input"},
      {{"show", "2", "-f"}, "show -1 --follow"},
      {{"errors", "-f"}, "not with errors"},
      {{"--last", "3", "-f"}, "but --last"},
      {{"--glossary", "-f"}, "--glossary takes nothing else"},
  };
  for (const Case& c : cases) {
    const ParsedOptions p = parseOptions(c.arguments);
    // If no error were reported, the empty string would not contain the expected part, so a
    // wrongly accepted line fails here too.
    EXPECT_NE(p.error.find(c.error), std::string::npos)
        << "got '" << p.error << "' for " << (c.arguments.empty() ? "" : c.arguments[0]);
  }
}

} // namespace FILE_LOCAL
} // namespace mivolog
