// Running the built mivo-log and reading what it says.
#pragma once

#include "test_support.h"

#include <string>
#include <vector>

namespace mivolog::testing {

using launcher::testing::linesOf;
using launcher::testing::ProcessResult;

/// Runs mivo-log with `arguments`, HOME set to `home` (unset when empty),
/// TZ UTC0.
ProcessResult runReader(const std::vector<std::string>& arguments, const std::string& home = "");

/// The texts after `head` on the lines of `log` that start with it, up to
/// `tail` when given: the timestamps of `=== 启动时间: ` lines, say.
std::vector<std::string> fieldsAfter(const std::string& log, const std::string& head,
                                     const std::string& tail = "");

/// Whether `text` is UTF-8 and python3's JSON parser takes each of its
/// lines (each ending in a line feed) as an object; `error` says why not.
bool isJsonLines(const std::string& text, std::string& error);

/// One session's JSON object as mivo-log writes it.
struct JsonSession {
  int session = 0;
  std::string start{};
  std::string end{}; ///< empty: null
  std::string ended{};
  int status = -1; ///< -1: null
  long long stdoutLines = 0, stderrLines = 0, errorRecords = 0, swept = 0, sweepFailures = 0;
  std::string fatalMessage{}; ///< empty: null
  std::vector<int> overlaps{};
  bool certain = true;
  std::string doubt{}; ///< the doubt list's entries as written, empty when certain
};
std::string jsonLine(const JsonSession& session);
/// JSON Lines `lines` as --failed writes them: each object with the reason
/// it was picked, `reasons` one an object in turn.
std::string pickedAs(const std::string& lines, const std::vector<std::string>& reasons);

} // namespace mivolog::testing
