// Where the runtime and the updater script lie relative to the launcher,
// inside an application bundle (…/Contents/MacOS) or in a plain directory.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

class SessionLog;

struct BundleLayout {
  std::string nodeExe;
  std::string updaterScript;
  std::string updaterFolder;   ///< the folder the script lies in, which a seal covers whole
  std::string updaterManifest; ///< beside it: the sealed listing of that folder
};

/// For a `workDir` named exactly "MacOS": the runtime and script under the
/// sibling Resources directory; otherwise directly under `workDir`. Lexical.
BundleLayout resolveBundleLayout(std::string_view workDir);

/// Returns when both files exist (links followed). Otherwise records the
/// first missing one in `log` and makes a fatal stop. Only "does not exist"
/// counts as missing; other failures to look are left to the start.
void checkBundlePresence(const BundleLayout& layout, SessionLog& log);

} // namespace launcher
