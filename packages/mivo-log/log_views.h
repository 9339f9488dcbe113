// The views that read whole logs, one after another in one pass each: the
// table, --json, errors, days and report.
#pragma once

#include "options.h"
#include "view_output.h"

#include <string>
#include <vector>

namespace mivolog {

/// Runs the view `options` name over the logs `paths` (- : standard input),
/// each read once, writing to `out`. A log that cannot be used is named on
/// standard error and skipped. Returns the exit status: 0 sessions read, 1
/// none matched (or errors found none), 2 a log could not be used.
int runLogViews(const std::vector<std::string>& paths, const Options& options,
                const TextWriter& out);

} // namespace mivolog
