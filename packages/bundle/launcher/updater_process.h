// The updater's run: the Node.js runtime started on the updater script, both
// of its output streams relayed into the session log until they end, its
// end waited for and the closing block of the session written.
#pragma once

#include "bundle_layout.h"
#include "signals.h"

#include <string_view>

namespace launcher {

class SessionLog;

/// Starts `layout.nodeExe` on `layout.updaterScript` in `workDir`, relays its
/// output, waits for it and writes the closing block of the session.
/// Returns the exit code: 0, the child's non-zero exit status, or -1 when a
/// signal ended it or the wait failed. Failures before the child runs are
/// fatal stops; once it runs this always returns. The child starts with the
/// signal settings `startSignals` that the launcher itself was started with.
int runUpdater(const BundleLayout& layout, std::string_view workDir, SessionLog& log,
               const StartSignals& startSignals);

} // namespace launcher
