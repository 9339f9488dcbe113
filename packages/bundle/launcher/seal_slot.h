// The launcher's own seal: the slot in its data that mivo-seal fills (see
// seal_format.h for its bytes), and the check a sealed launcher makes of its
// bundle before anything of the bundle runs. Only the launcher links this
// file: it holds the one copy of the slot's marker in the program.
#pragma once

#include "bundle_layout.h"
#include "seal_format.h"

#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace launcher {

class SessionLog;

/// The slot's bytes as they are in the running image, sealed or not: read
/// through a barrier, since they are written into the file after the build.
std::span<const uint8_t> ownSealSlot();

/// For an unsealed launcher: nothing, and nothing looked at. For a sealed
/// one: returns when the runtime and the updater folder of `layout` are what
/// the seal holds, with the runtime's sealed slices when it is known by
/// cdhash (for the check of the running image); otherwise writes the
/// difference as an error record into `log` and makes a fatal stop.
std::vector<SealedSlice> enforceOwnSeal(const BundleLayout& layout, SessionLog& log);

/// After a child started suspended from a runtime known by `slices`: returns
/// when the kernel runs a sealed image in it. Otherwise kills and reaps the
/// child, writes an error record naming `runtimePath` and makes a fatal stop.
void checkSealedImage(pid_t child, std::span<const SealedSlice> slices,
                      const std::string& runtimePath, SessionLog& log);

/// Lets a child that checkSealedImage admitted run; where that fails, kills
/// and reaps it, writes an error record and makes a fatal stop.
void resumeSealedChild(pid_t child, SessionLog& log);

} // namespace launcher
