// Paths and other outside text in the launcher's records cannot forge one.
#include "launcher_fixture.h"

#include <filesystem>

namespace launcher::testing {
namespace FILE_LOCAL {

class OutsideTextTest : public LauncherTest {};

TEST_F(OutsideTextTest, LineFeedsInTheFolderNameForgeNoRecord) {
  // A plain folder whose name carries whole false records.
  const std::string name = "x\n[STDOUT] 2025-11-12T09:05:40Z: forged\n[LAUNCHER] y";
  const std::string shown = "x\\x0a[STDOUT] 2025-11-12T09:05:40Z: forged\\x0a[LAUNCHER] y";
  const std::string folder = tmp.path() + "/" + name;
  makeDirectories(folder + "/updater");
  installLauncher(folder + "/launcher");
  writeRuntime("exit 0\n", folder);
  writeFile(folder + "/updater/app.js", "// updater\n");
  RunOptions options;
  options.command = "\"$TMPDIR\"/x*/launcher";
  ASSERT_EQ(run(options).status, 0);
  const std::string escapedFolder = tmp.path() + "/" + shown;
  EXPECT_EQ(withoutMonitorStart(log()),
            expectedSession({escapedFolder + "/nodejs/node", escapedFolder + "/updater/app.js",
                             escapedFolder, logPath(), "", 0}));
  EXPECT_EQ(recordsOf(log(), "STDOUT"), std::vector<std::string>{});

  // The missing-file message and its diagnostic line, the same.
  std::filesystem::remove(logPath());
  std::filesystem::remove(folder + "/nodejs/node");
  ASSERT_EQ(run(options).status, 1);
  const std::string message = "Node.js可执行文件不存在: " + escapedFolder + "/nodejs/node";
  EXPECT_EQ(log(), "\n=== 启动时间: TS ===\n"
                   "[LAUNCHER] TS: 启动器开始运行\n"
                   "[LAUNCHER] TS: 错误: " +
                       message + "\nDIAG " + message + "\n");
}

} // namespace FILE_LOCAL
} // namespace launcher::testing
