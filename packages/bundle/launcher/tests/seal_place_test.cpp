// A sealed launcher started from elsewhere: a hard link, a copy, a bind
// mount, a link without /proc; the runtime a real node through a link, or a
// Mach-O image; under memcheck; and what leaves the check off.
#include "log_format.h"
#include "macho_image.h"
#include "seal_fixture.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher::testing {
namespace FILE_LOCAL {

namespace fs = std::filesystem;

TEST_F(SealTest, HardLinkOrCopyElsewhereRunsNothingForeign) {
  const std::string elsewhere = foreignFolder();
  ASSERT_EQ(::link(launcherPath.c_str(), (elsewhere + "/linked").c_str()), 0);
  fs::copy_file(launcherPath, elsewhere + "/copied");
  for (const char* start : {"linked", "copied"}) {
    fs::remove(logPath());
    RunOptions options;
    options.command = std::string("\"$TMPDIR/elsewhere/") + start + "\"";
    const ProcessResult result = run(options);
    EXPECT_EQ(result.status, 1) << start;
    EXPECT_EQ(log(), refusedSession(logformat::kSealChanged, elsewhere + "/nodejs/node")) << start;
    expectNothingRan(start);
  }
  // The runtime copied too: then the foreign updater is what differs.
  fs::copy_file(nodeExe(), elsewhere + "/nodejs/node", fs::copy_options::overwrite_existing);
  fs::remove(logPath());
  RunOptions options;
  options.command = "\"$TMPDIR/elsewhere/linked\"";
  EXPECT_EQ(run(options).status, 1);
  EXPECT_EQ(log(), refusedSession(logformat::kSealChanged, elsewhere + "/updater"));
  expectNothingRan("linked, the runtime copied");
}

TEST_F(SealTest, BindMountOverResourcesRunsNothingForeign) {
  REQUIRE_PID_NAMESPACE();
  // The log names the bundle's own paths: the mount is invisible to them.
  const std::string foreign = tmp.path() + "/foreign-resources";
  fs::copy(resources, foreign, fs::copy_options::recursive);
  writeFile(foreign + "/updater/app.js", "// foreign updater\n");
  RunOptions options;
  options.before =
      "mount --bind \"$TMPDIR/foreign-resources\" \"$TMPDIR/Mivo.app/Contents/Resources\" "
      "|| exit 97";
  const ProcessResult result = run(options);
  if (result.status == 97)
    GTEST_SKIP() << "cannot bind-mount here: " << result.err;
  EXPECT_EQ(result.status, 1);
  // The foreign manifest was copied with the folder, so the difference is named.
  EXPECT_EQ(log(), refusedSession(logformat::kSealChanged, updaterScript()));
  expectNothingRan("bind mount");
}

TEST_F(SealTest, WithoutProcALinkElsewhereRunsTheBundle) {
  REQUIRE_PID_NAMESPACE();
#if defined(LAUNCHER_SANITIZED)
  GTEST_SKIP() << "the sanitizers' runtime needs /proc to start";
#endif
  const std::string elsewhere = foreignFolder();
  fs::create_symlink(launcherPath, elsewhere + "/start");
  ASSERT_EQ(::link(launcherPath.c_str(), (elsewhere + "/linked").c_str()), 0);
  RunOptions options;
  options.before = "mount -t tmpfs -o size=4k,mode=0555 none /proc || exit 97";
  options.command = "\"$TMPDIR/elsewhere/start\"";
  ProcessResult result = run(options);
  if (result.status == 97)
    GTEST_SKIP() << "cannot cover /proc with a tmpfs here: " << result.err;
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(withoutMonitorStart(log()), cleanSession());
  EXPECT_FALSE(pathExists(tmp.path() + "/foreign-ran"));

  fs::remove(logPath());
  fs::remove(tmp.path() + "/runtime-ran");
  options.command = "\"$TMPDIR/elsewhere/linked\"";
  result = run(options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(log(), refusedSession(logformat::kSealChanged, elsewhere + "/nodejs/node"));
  expectNothingRan("hard link without /proc");
}

TEST_F(SealTest, RealNodeThroughALinkRunsSealed) {
  REQUIRE_TEST_NODE(22);
  // The runtime a link to the cached official node: the content is sealed.
  useRealNode("console.log('sealed updater ran')\n", testNode(22));
  seal(launcherPath);
  ProcessResult result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(recordsOf(log(), "STDOUT"), std::vector<std::string>{"sealed updater ran"});

  fs::remove(logPath());
  writeFile(updaterScript(), "console.log('changed updater ran')\n");
  result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(log(), refusedSession(logformat::kSealChanged, updaterScript()));
}

TEST_F(SealTest, MachORuntimeIsStartedOnlySuspendedForItsImageCheck) {
  // Sealed with a Mach-O runtime (the arm64 slice of the project's tiny test
  // file), the launcher asks for a suspended start, to compare the running
  // image's cdhash before the child runs. Where the system cannot start a
  // child so (Linux), the start fails and nothing runs.
  const std::string tiny = readFile(std::string(testDataFolder()) + "/tiny-universal.macho");
  Result<std::vector<MachoSlice>> slices = machoSlices(tiny);
  ASSERT_TRUE(slices.ok()) << slices.error().description;
  for (const MachoSlice& slice : *slices) {
    if (slice.cpuType == 0x0100000c)
      writeFile(nodeExe(), tiny.substr(slice.offset, slice.size), 0755);
  }
  seal(launcherPath);
  const ProcessResult result = run();
  EXPECT_EQ(result.status, 1);
  const std::string text = log();
  const size_t error = text.find("[LAUNCHER] TS: 错误: 启动进程失败: ");
  ASSERT_NE(error, std::string::npos) << text;
  // The start asked for was the suspended one (an exec of the Mach-O file
  // would fail here too, for its format).
  EXPECT_NE(text.find("suspended", error), std::string::npos) << text;
  EXPECT_EQ(countOf(text, "Node.js进程已启动"), 0u) << text;
  // Refused before the run's records, as a refused file is.
  EXPECT_EQ(countOf(text, "--- 进程输出开始 ---"), 0u) << text;
  EXPECT_EQ(countOf(text, "启动命令"), 0u) << text;
}

#if defined(HAVE_LAUNCHER_DYNAMIC)
TEST_F(SealTest, SealedSessionsUnderMemcheck) {
  if (!pathExists("/usr/bin/valgrind"))
    GTEST_SKIP() << "valgrind is not installed";
  fs::copy_file(launcherDynamic(), launcherPath, fs::copy_options::overwrite_existing);
  seal(launcherPath);
  // valgrind's temporary files in the test's own folder (memcheck_test says why).
  const std::string memcheck =
      "TMPDIR=\"$TMP\" valgrind -q --vgdb=no --error-exitcode=99 --leak-check=full "
      "--show-leak-kinds=definite --errors-for-leak-kinds=definite --track-fds=no \"$0\"";
  ProcessResult result = run(memcheck);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  writeFile(updaterFolder() + "/node_modules/left-pad/lib/evil.js", "1\n");
  result = run(memcheck);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(
      log().ends_with("DIAG " +
                      formatText(logformat::kSealAdded,
                                 escaped(updaterFolder() + "/node_modules/left-pad/lib/evil.js")) +
                      "\n"));
}
#endif

TEST_F(SealTest, PlainFolderIsSealedAndCheckedToo) {
  // Outside a bundle: the runtime, updater/ and the manifest beside the launcher.
  const std::string plain = tmp.path() + "/plain";
  makeDirectories(plain + "/updater/lib");
  writeRuntime("touch \"$TMPDIR/runtime-ran\"\necho plain runtime\n", plain);
  writeFile(plain + "/updater/app.js", "// plain updater\n");
  writeFile(plain + "/updater/lib/a.js", "1\n");
  fs::copy_file(launcherBinary(), plain + "/launcher");
  ::chmod((plain + "/launcher").c_str(), 0755);
  seal(plain + "/launcher");
  EXPECT_TRUE(pathExists(plain + "/updater.manifest"));
  RunOptions options;
  options.command = "\"$TMPDIR/plain/launcher\"";
  EXPECT_EQ(run(options).status, 0);
  EXPECT_EQ(recordsOf(log(), "STDOUT"), std::vector<std::string>{"plain runtime"});

  fs::remove(logPath());
  fs::remove(tmp.path() + "/runtime-ran");
  fs::remove(plain + "/updater/lib/a.js");
  EXPECT_EQ(run(options).status, 1);
  EXPECT_EQ(log(), refusedSession(logformat::kSealMissing, plain + "/updater/lib/a.js"));
  expectNothingRan("plain folder");
}

TEST_F(SealTest, UnsealedCopyOfTheSameBundleIsUnchecked) {
  // Sealing is what turns the check on: a fresh copy of the launcher runs a
  // changed bundle as every build does.
  installLauncher(launcherPath);
  flipOneByte(updaterScript());
  EXPECT_EQ(run().status, 0);
  EXPECT_TRUE(pathExists(tmp.path() + "/runtime-ran"));
}

} // namespace FILE_LOCAL
} // namespace launcher::testing
