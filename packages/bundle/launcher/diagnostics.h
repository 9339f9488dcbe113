// The diagnostic logger and the launcher's fatal stops: a dated line on
// standard error, or in the session log once that is open, then exit
// status 1.
#pragma once

#include "text_format.h"

#include <string_view>

namespace launcher {

class SessionLog;

/// Sends the diagnostic logger's lines to `log` from now on (standard error
/// until then).
void pointDiagnosticsAt(SessionLog* log);

/// Writes one diagnostic line (local date-and-time prefix, `message`, a line
/// feed unless `message` ends with one) and exits with status 1.
[[noreturn]] void fatalStop(std::string_view message);

template <typename... Args>
[[noreturn]] void fatalStopf(std::string_view format, const Args&... args) {
  fatalStop(formatText(format, args...));
}

} // namespace launcher
