// A bundle of the launcher fixture with an updater of a few packages and a
// runtime that leaves a mark when it runs, sealed with mivo-seal; the
// sessions a sealed launcher writes.
#pragma once

#include "built_programs.h"
#include "launcher_fixture.h"
#include "text_format.h"

#include <string>
#include <string_view>

namespace launcher::testing {

class SealTest : public LauncherTest {
public:
  void SetUp() override {
    LauncherTest::SetUp();
    if (IsSkipped())
      return;
    writeRuntime("touch \"$TMPDIR/runtime-ran\"\necho \"real runtime: $1\"\n");
    makeDirectories(updaterFolder() + "/node_modules/left-pad/lib");
    writeFile(updaterFolder() + "/package.json", "{\"private\": true}\n");
    writeFile(updaterFolder() + "/node_modules/left-pad/package.json", "{\"main\": \"lib\"}\n");
    writeFile(updaterFolder() + "/node_modules/left-pad/lib/index.js", "module.exports = 1;\n");
    writeFile(updaterFolder() + "/node_modules/left-pad/cli.js", "#!/usr/bin/env node\n", 0755);
    makeDirectories(updaterFolder() + "/empty");
    seal(launcherPath);
  }

  std::string updaterFolder() const { return resources + "/updater"; }

  static void seal(const std::string& launcher) {
    const ProcessResult sealed = runProcess({mivoSealBinary(), launcher}, {});
    ASSERT_EQ(sealed.status, 0) << sealed.err;
  }

  std::string cleanSession(const std::string& workDir = "") const {
    return expectedSession({nodeExe(), updaterScript(), workDir.empty() ? macos : workDir,
                            logPath(), "[STDOUT] TS: real runtime: " + updaterScript() + "\n", 0});
  }

  // The session of a fatal stop with `message` after the presence check.
  static std::string refusedSession(std::string_view format, const std::string& path) {
    const std::string message = formatText(format, escaped(path));
    return "\n=== 启动时间: TS ===\n"
           "[LAUNCHER] TS: 启动器开始运行\n"
           "[LAUNCHER] TS: 文件检查完成，所有必需文件存在\n"
           "[LAUNCHER] TS: 错误: " +
           message + "\nDIAG " + message + "\n";
  }

  // A plain folder elsewhere with a runtime and updater of another's, which
  // leave a mark when they run.
  std::string foreignFolder() {
    const std::string elsewhere = tmp.path() + "/elsewhere";
    makeDirectories(elsewhere + "/updater");
    writeRuntime("touch \"$TMPDIR/foreign-ran\"\necho foreign runtime\n", elsewhere);
    writeFile(elsewhere + "/updater/app.js", "// foreign updater\n");
    writeFile(elsewhere + "/notes.txt", "other contents\n");
    return elsewhere;
  }

  void expectNothingRan(const std::string& what) {
    EXPECT_FALSE(pathExists(tmp.path() + "/runtime-ran")) << what;
    EXPECT_FALSE(pathExists(tmp.path() + "/foreign-ran")) << what;
  }
};

/// Changes one byte in the middle of the file at `path`, keeping its mode.
inline void flipOneByte(const std::string& path) {
  std::string content = readFile(path);
  content[content.size() / 2] ^= 0x20;
  writeFile(path, content, fileMode(path));
}

} // namespace launcher::testing
