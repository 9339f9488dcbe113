// mivo-log's command line.
#pragma once

#include "log_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivolog {

enum class Command { Summary, Show, Errors, Days, Report, Glossary, Help, Version };

struct Options {
  Command command = Command::Summary;
  bool json = false;
  bool failed = false;
  bool certain = false; ///< only sessions whose reading rests on no guess
  bool english = false;
  bool raw = false;    ///< show: the bytes as written, control bytes too
  bool follow = false; ///< keep reading the log as it grows
  std::optional<TimeBound> since;
  std::optional<TimeBound> until;
  std::optional<uint64_t> last;
  int64_t showNumber = 0; ///< from 1, or from the end when negative
  /// The logs named, in the order given; none: the user's own log.
  std::vector<std::string> files;
};

/// Options, or why the command line is wrong.
struct ParsedOptions {
  Options options;
  std::string error;
};

/// Reads the arguments after the program's name.
ParsedOptions parseOptions(const std::vector<std::string_view>& arguments);

/// What --help prints.
std::string usageText();

} // namespace mivolog
