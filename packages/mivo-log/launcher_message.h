// Which of the launcher's messages a [LAUNCHER] record holds, told by its
// format: most by their first bytes, a format of one argument without the
// general matcher.
#pragma once

#include "log_line.h"

namespace mivolog {

/// Sets `line.message` (Other when no format matches) from `line.body`, the
/// record's message; for the formats of one argument `line.argument`, and
/// for the child's start and end their number.
void classifyMessage(LogLine& line);

} // namespace mivolog
