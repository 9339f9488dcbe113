/*
 * Checks resolveBundleLayout against a table of working directories. A last part of exactly
 * "MacOS" moves the runtime and the updater to the Resources folder beside it; otherwise they are
 * looked for below the directory itself.
 */
#include "bundle_layout.h"
#include "path.h"

#include <gtest/gtest.h>

namespace launcher {
namespace FILE_LOCAL {

struct LayoutCase {
  const char* workDir;
  const char* nodeExe;
  const char* updaterScript;
};

TEST(BundleLayoutTest, ResolvesBundleOrPlainDirectory) {
  // The rows "/MacOS" and "/" cover the root, where joining paths carelessly would give a double
  // slash.
  const LayoutCase cases[] = {
      {"/Applications/Mivo.app/Contents/MacOS",
       "/Applications/Mivo.app/Contents/Resources/nodejs/node",
       "/Applications/Mivo.app/Contents/Resources/updater/app.js"},
      {"/MacOS", "/Resources/nodejs/node", "/Resources/updater/app.js"},
      // Anything but exactly "MacOS" is a plain directory.
      {"/opt/mivo/macos", "/opt/mivo/macos/nodejs/node", "/opt/mivo/macos/updater/app.js"},
      {"/opt/mivo/MacOSX", "/opt/mivo/MacOSX/nodejs/node", "/opt/mivo/MacOSX/updater/app.js"},
      {"/opt/mivo/NotMacOS", "/opt/mivo/NotMacOS/nodejs/node", "/opt/mivo/NotMacOS/updater/app.js"},
      {"/opt/mivo/xMacOS", "/opt/mivo/xMacOS/nodejs/node", "/opt/mivo/xMacOS/updater/app.js"},
      {"/opt/MacOS/bin", "/opt/MacOS/bin/nodejs/node", "/opt/MacOS/bin/updater/app.js"},
      {"/", "/nodejs/node", "/updater/app.js"},
  };
  for (const LayoutCase& c : cases) {
    const BundleLayout layout = resolveBundleLayout(c.workDir);
    EXPECT_EQ(layout.nodeExe, c.nodeExe) << c.workDir;
    EXPECT_EQ(layout.updaterScript, c.updaterScript) << c.workDir;
    EXPECT_EQ(layout.updaterFolder, directoryOf(c.updaterScript)) << c.workDir;
    // The manifest's path is the folder's with ".manifest" added, so it lies beside the updater
    // folder and not inside it.
    EXPECT_EQ(layout.updaterManifest, layout.updaterFolder + ".manifest") << c.workDir;
  }
}

} // namespace FILE_LOCAL
} // namespace launcher
