// The updater's run: the Node.js runtime started on the updater script, both
// of its output streams relayed into the session log until they end, its
// end waited for and the closing block of the session written.
#pragma once

#include "bundle_layout.h"
#include "seal_format.h"
#include "signals.h"

#include <span>
#include <string_view>

namespace launcher {

class SessionLog;

/// Starts `layout.nodeExe` on `layout.updaterScript` in `workDir`, relays its
/// output, waits for it and writes the closing block of the session.
/// Returns the exit code: 0, the child's non-zero exit status, or -1 when a
/// signal ended it or the wait failed. Failures before the child runs are
/// fatal stops; once it runs this always returns. The child starts with the
/// signal settings `startSignals` that the launcher itself was started with.
/// With `sealedImage`, the runtime is started suspended and runs only once
/// the kernel's cdhash of it is one of those (seal_slot.h).
int runUpdater(const BundleLayout& layout, std::string_view workDir, SessionLog& log,
               const StartSignals& startSignals, std::span<const SealedSlice> sealedImage = {});

} // namespace launcher
