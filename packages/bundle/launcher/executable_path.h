// The launcher's own path made absolute: the part of finding it that is the
// same on every system. Where the start path comes from is platform.h's.
#pragma once

#include "result.h"

#include <string>

namespace launcher {

/// `startPath` made absolute: a relative one gets the current working
/// directory and "/" in front (a leading "./" of a path longer than two
/// characters dropped first). Empty: "cannot find executable path".
Result<std::string> absoluteExecutablePath(std::string startPath);

} // namespace launcher
