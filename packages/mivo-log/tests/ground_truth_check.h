// Checks of mivo-log's reading of a log against what its sessions really
// did.
#pragma once

#include "ground_truth_scenarios.h"

#include <cstddef>
#include <string>
#include <vector>

namespace mivolog::testing {

/// What the checks of logs found, added up.
struct Tally {
  size_t sessions = 0, uncertain = 0, allowed = 0;
};

/// mivo-log on the log at `path`, against `truths`, the truth of its
/// sessions in order: every certain session right in every field; every
/// uncertain one uncertain for reasons the truth bears out; no count above
/// what the session wrote; --failed holding every failed session, --failed
/// --certain only failed ones. With MIVO_LOG_KEEP=DIR, a log whose check
/// failed is kept there.
void checkLog(const std::string& path, const std::vector<TrueSession>& truths, Tally& tally);

} // namespace mivolog::testing
