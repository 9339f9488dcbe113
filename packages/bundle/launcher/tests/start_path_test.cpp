// Where the launcher finds its bundle when it is started through links, by
// relative paths, and where the system cannot say which file it ran.
#include "launcher_fixture.h"

#include <filesystem>

namespace launcher::testing {
namespace FILE_LOCAL {

class StartPathTest : public LauncherTest {
protected:
  void SetUp() override {
    LauncherTest::SetUp();
    if (IsSkipped())
      return;
    writeRuntime("echo \"real runtime: $1\"\n");
  }

  // The bundle's own session, the updater saying it is the real one.
  std::string realSession() const {
    return expectedSession({nodeExe(), updaterScript(), macos, logPath(),
                            "[STDOUT] TS: real runtime: " + updaterScript() + "\n", 0});
  }

  // A plain folder elsewhere with a runtime and a script of its own, which
  // leave a mark when they run, and `link` there to the bundle's launcher.
  std::string foreignFolderWithLink(const std::string& link) {
    const std::string elsewhere = tmp.path() + "/elsewhere";
    makeDirectories(elsewhere + "/updater");
    writeRuntime("touch \"$TMPDIR/foreign-ran\"\necho foreign runtime\n", elsewhere);
    writeFile(elsewhere + "/updater/app.js", "// foreign updater\n");
    std::filesystem::create_symlink(launcherPath, elsewhere + "/" + link);
    return elsewhere;
  }
};

TEST_F(StartPathTest, LinkElsewhereRunsTheBundlesOwnRuntime) {
  struct Start {
    const char* name;
    const char* command;
    const char* directory; ///< under the temporary folder; "" for the test's
  };
  const Start starts[] = {
      {"absolute link path", "\"$TMPDIR/elsewhere/start\"", ""},
      {"relative link path", "./start", "elsewhere"},
      {"link found by PATH", "PATH=\"$TMPDIR/elsewhere:$PATH\" start", ""},
      {"link to the link", "\"$TMPDIR/elsewhere/again\"", ""},
  };
  const std::string elsewhere = foreignFolderWithLink("start");
  std::filesystem::create_symlink(elsewhere + "/start", elsewhere + "/again");
  for (const Start& start : starts) {
    RunOptions options;
    options.command = start.command;
    if (*start.directory != '\0')
      options.directory = tmp.path() + "/" + start.directory;
    EXPECT_EQ(run(options).status, 0) << start.name;
    EXPECT_EQ(withoutMonitorStart(log()), realSession()) << start.name;
    EXPECT_FALSE(pathExists(tmp.path() + "/foreign-ran")) << start.name;
    std::filesystem::remove(logPath());
  }
}

TEST_F(StartPathTest, BundleUnderALinkedFolderFindsItsFiles) {
  // The kernel's path has the folder's link resolved: the bundle is the
  // same, only its path is the real one.
  std::filesystem::create_symlink(tmp.path(), tmp.path() + "/linked");
  RunOptions options;
  options.command = "\"$TMPDIR/linked/Mivo.app/Contents/MacOS/launcher\"";
  EXPECT_EQ(run(options).status, 0);
  EXPECT_EQ(withoutMonitorStart(log()), realSession());

  options.command = "./launcher";
  options.directory = tmp.path() + "/linked/Mivo.app/Contents/MacOS";
  EXPECT_EQ(run(options).status, 0);
  EXPECT_EQ(withoutMonitorStart(log()), realSession() + realSession());
}

TEST_F(StartPathTest, WithoutProcTheStartPathIsTakenWithItsLinksResolved) {
  REQUIRE_PID_NAMESPACE();
#if defined(LAUNCHER_SANITIZED)
  GTEST_SKIP() << "the sanitizers' runtime reads /proc/self/maps as the process starts: with "
                  "/proc covered it stops the launcher before its own code runs";
#endif
  // In the run's own mount namespace an empty folder covers /proc, so that
  // the kernel's path cannot be read: the path the launcher was started by
  // counts, relative or through a link, and a link is resolved, so that the
  // bundle is the one it points into. (Unmounted instead, /proc would show
  // the system's processes beneath to the sweep.) The sweep finds no
  // process at all.
  foreignFolderWithLink("start");
  RunOptions options;
  options.before = "mount -t tmpfs -o size=4k,mode=0555 none /proc || exit 97";
  options.command = "./launcher";
  options.directory = macos;
  ProcessResult result = run(options);
  if (result.status == 97)
    GTEST_SKIP() << "cannot cover /proc with a tmpfs here: " << result.err;
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(withoutMonitorStart(log()), realSession());

  std::filesystem::remove(logPath());
  options.command = "\"$TMPDIR/elsewhere/start\"";
  options.directory = "";
  result = run(options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(withoutMonitorStart(log()), realSession());
  EXPECT_FALSE(pathExists(tmp.path() + "/foreign-ran"));
}

} // namespace FILE_LOCAL
} // namespace launcher::testing
