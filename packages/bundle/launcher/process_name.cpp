/*
 * Keeps a short name under 15 bytes; otherwise the first non-empty argument supplies the name.
 */
#include "process_name.h"

#include "path.h"

#include <algorithm>

namespace launcher {

bool shortNameMayBeCut(std::string_view shortName) {
  return shortName.size() >= 15;
}

std::string processNameFrom(std::string shortName, std::string_view arguments) {
  if (!shortNameMayBeCut(shortName))
    return shortName;
  while (!arguments.empty()) {
    const size_t end = std::min(arguments.find('\0'), arguments.size());
    if (end > 0)
      return lastElementOf(arguments.substr(0, end));
    // Only an empty string gets here: end is 0, so exactly its NUL goes.
    arguments.remove_prefix(end + 1);
  }
  return shortName;
}

} // namespace launcher
