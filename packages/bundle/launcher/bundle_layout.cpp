#include "bundle_layout.h"

#include "diagnostics.h"
#include "log_format.h"
#include "path.h"
#include "session_log.h"
#include "text_format.h"

#include <cerrno>
#include <sys/stat.h>

namespace launcher {

namespace {

bool definitelyMissing(const std::string& path) {
  struct stat info {};
  // errno has meaning only once stat has failed, hence the order; a failure such as EACCES gives
  // false.
  return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

void stopIfMissing(const std::string& path, std::string_view format, SessionLog& log) {
  if (!definitelyMissing(path))
    return;
  const std::string errorMsg = formatText(format, escaped(path));
  log.logWithTimestamp(logformat::kErrorRecord, errorMsg);
  fatalStop(errorMsg);
}

} // namespace

BundleLayout resolveBundleLayout(std::string_view workDir) {
  const std::string base = lastElementOf(workDir) == "MacOS"
                               ? joinPath({directoryOf(workDir), "Resources"})
                               : std::string(workDir);
  return {joinPath({base, "nodejs", "node"}), joinPath({base, "updater", "app.js"}),
          joinPath({base, "updater"}), joinPath({base, "updater.manifest"})};
}

void checkBundlePresence(const BundleLayout& layout, SessionLog& log) {
  stopIfMissing(layout.nodeExe, logformat::kRuntimeMissing, log);
  stopIfMissing(layout.updaterScript, logformat::kScriptMissing, log);
  log.logWithTimestamp(logformat::kFilesChecked);
}

} // namespace launcher
