/*
 * Starts the built reader as a child process, cuts its text output into pieces a test can compare,
 * and builds the JSON text a test expects from it. Output is handled line by line through linesOf.
 * jsonLine makes one object with its line feed, and pickedAs takes such lines and adds a last
 * field to each. isJsonLines is independent of both: it hands the text to python3 in a temporary
 * file.
 */
#include "reader_test_support.h"
#include "built_programs.h"

#include <unistd.h>

namespace mivolog::testing {

ProcessResult runReader(const std::vector<std::string>& arguments, const std::string& home) {
  std::vector<std::string> argv = {launcher::testing::mivoLogBinary()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin", "TZ=UTC0"};
  if (!home.empty())
    environment.push_back("HOME=" + home);
  return launcher::testing::runProcess(argv, environment);
}

std::vector<std::string> fieldsAfter(const std::string& log, const std::string& head,
                                     const std::string& tail) {
  std::vector<std::string> fields;
  for (const std::string& line : linesOf(log)) {
    if (!line.starts_with(head))
      continue;
    std::string field = line.substr(head.size());
    // A line without the tail still counts and keeps its whole rest. With head "at " and tail "
    // ===", "at 5 ===" gives "5" and "at 5" gives "5" too.
    if (!tail.empty() && field.ends_with(tail))
      field.resize(field.size() - tail.size());
    fields.push_back(field);
  }
  return fields;
}

bool isJsonLines(const std::string& text, std::string& error) {
  launcher::testing::TempDir dir;
  const std::string file = dir.path() + "/lines.json";
  launcher::testing::writeFile(file, text);
  // The script drops the piece after the last line feed, so an unterminated last line would go
  // unparsed; the ends_with test below rejects that text, and empty text as well, possibly with
  // `error` left empty.
  const ProcessResult result =
      launcher::testing::runProcess({"python3", "-c",
                                     "import json, sys\n"
                                     "data = open(sys.argv[1], 'rb').read().decode('utf-8')\n"
                                     "for line in data.split('\\n')[:-1]:\n"
                                     "    assert isinstance(json.loads(line), dict), line\n",
                                     file},
                                    {"PATH=/usr/local/bin:/usr/bin:/bin"});
  error = result.err;
  return result.status == 0 && text.ends_with("\n");
}

std::string jsonLine(const JsonSession& s) {
  // Values go in unescaped, so a caller passes text already escaped for JSON.
  auto text = [](const std::string& value) { return value.empty() ? "null" : "\"" + value + "\""; };
  std::string overlaps;
  for (int other : s.overlaps)
    overlaps += (overlaps.empty() ? "" : ", ") + std::to_string(other);
  return "{\"session\":" + std::to_string(s.session) + ",\"start\":" + text(s.start) +
         ",\"end\":" + text(s.end) + ",\"ended\":\"" + s.ended +
         "\",\"status\":" + (s.status < 0 ? "null" : std::to_string(s.status)) +
         ",\"stdout_lines\":" + std::to_string(s.stdoutLines) +
         ",\"stderr_lines\":" + std::to_string(s.stderrLines) +
         ",\"error_records\":" + std::to_string(s.errorRecords) +
         ",\"swept\":" + std::to_string(s.swept) +
         ",\"sweep_failures\":" + std::to_string(s.sweepFailures) +
         ",\"fatal_message\":" + text(s.fatalMessage) + ",\"overlaps\":[" + overlaps +
         "],\"certain\":" + (s.certain ? "true" : "false") + ",\"doubt\":[" + s.doubt + "]}\n";
}

std::string pickedAs(const std::string& lines, const std::vector<std::string>& reasons) {
  std::string out;
  size_t next = 0;
  for (const std::string& line : linesOf(lines)) {
    const std::string reason = next < reasons.size() ? reasons[next++] : "<none>";
    // Reopens the object by cutting its closing brace: {"session":3} with reason "status" becomes
    // {"session":3,"failed":"status"}.
    out += line.substr(0, line.size() - 1) + ",\"failed\":\"" + reason + "\"}\n";
  }
  return out;
}

} // namespace mivolog::testing
