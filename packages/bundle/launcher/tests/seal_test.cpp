// A sealed launcher against its bundle: a clean bundle runs as an unsealed
// one does; every tampering, and every copy or link of the launcher beside
// files of another's, ends in a fatal stop before anything of the bundle runs.
#include "built_programs.h"
#include "launcher_fixture.h"
#include "log_format.h"
#include "macho_image.h"
#include "text_format.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace launcher::testing {
namespace FILE_LOCAL {

namespace fs = std::filesystem;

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

TEST_F(SealTest, CleanBundleRunsAsUnsealed) {
  // Finder's own files are no part of the seal.
  writeFile(updaterFolder() + "/.DS_Store", "finder\n");
  writeFile(updaterFolder() + "/node_modules/._index.js", "apple double\n");
  const ProcessResult result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(withoutMonitorStart(log()), cleanSession());
  EXPECT_TRUE(pathExists(tmp.path() + "/runtime-ran"));
}

struct Tampering {
  const char* name;
  std::function<void(SealTest&)> change;
  std::string_view format;
  std::string path; ///< under the bundle's Resources folder
};

void PrintTo(const Tampering& t, std::ostream* out) {
  *out << t.name;
}

class SealTamperingTest : public SealTest, public ::testing::WithParamInterface<Tampering> {};

TEST_P(SealTamperingTest, EndsInAFatalStopBeforeAnythingRuns) {
  const Tampering& t = GetParam();
  t.change(*this);
  const ProcessResult result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(log(), refusedSession(t.format, resources + "/" + t.path));
  expectNothingRan(t.name);
}

void flipOneByte(const std::string& path) {
  std::string content = readFile(path);
  content[content.size() / 2] ^= 0x20;
  writeFile(path, content, fileMode(path));
}

INSTANTIATE_TEST_SUITE_P(
    SealTest, SealTamperingTest,
    ::testing::Values(
        Tampering{"OneByteOfTheScript", [](SealTest& t) { flipOneByte(t.updaterScript()); },
                  logformat::kSealChanged, "updater/app.js"},
        Tampering{"FileAddedToNodeModules",
                  [](SealTest& t) {
                    writeFile(t.resources + "/updater/node_modules/left-pad/lib/evil.js", "1\n");
                  },
                  logformat::kSealAdded, "updater/node_modules/left-pad/lib/evil.js"},
        Tampering{"FileRemovedFromNodeModules",
                  [](SealTest& t) {
                    fs::remove(t.resources + "/updater/node_modules/left-pad/lib/index.js");
                  },
                  logformat::kSealMissing, "updater/node_modules/left-pad/lib/index.js"},
        Tampering{"FolderRemoved", [](SealTest& t) { fs::remove(t.resources + "/updater/empty"); },
                  logformat::kSealMissing, "updater/empty"},
        Tampering{"ExecBitFlipped",
                  [](SealTest& t) {
                    ::chmod((t.resources + "/updater/node_modules/left-pad/lib/index.js").c_str(),
                            0755);
                  },
                  logformat::kSealChanged, "updater/node_modules/left-pad/lib/index.js"},
        Tampering{"FolderWhereAFileWas",
                  [](SealTest& t) {
                    fs::remove(t.resources + "/updater/package.json");
                    makeDirectories(t.resources + "/updater/package.json");
                  },
                  logformat::kSealWrongKind, "updater/package.json"},
        Tampering{"SymbolicLinkPlanted",
                  [](SealTest& t) {
                    fs::create_symlink("/etc/passwd",
                                       t.resources + "/updater/node_modules/left-pad/lib/x.js");
                  },
                  logformat::kSealWrongKind, "updater/node_modules/left-pad/lib/x.js"},
        Tampering{"SymbolicLinkInPlaceOfTheScript",
                  [](SealTest& t) {
                    writeFile(t.tmp.path() + "/other.js", readFile(t.updaterScript()));
                    fs::remove(t.updaterScript());
                    fs::create_symlink(t.tmp.path() + "/other.js", t.updaterScript());
                  },
                  logformat::kSealWrongKind, "updater/app.js"},
        Tampering{"UpdaterFolderALinkToACopy",
                  [](SealTest& t) {
                    fs::copy(t.resources + "/updater", t.tmp.path() + "/copy",
                             fs::copy_options::recursive);
                    fs::remove_all(t.resources + "/updater");
                    fs::create_symlink(t.tmp.path() + "/copy", t.resources + "/updater");
                  },
                  logformat::kSealWrongKind, "updater"},
        Tampering{"FifoPlanted",
                  [](SealTest& t) {
                    ::mkfifo((t.resources + "/updater/node_modules/pipe").c_str(), 0644);
                  },
                  logformat::kSealWrongKind, "updater/node_modules/pipe"},
        Tampering{"SocketPlanted",
                  [](SealTest& t) {
                    // A socket's path must fit sockaddr_un: made from inside the folder.
                    const std::string cwd = fs::current_path();
                    fs::current_path(t.resources + "/updater");
                    sockaddr_un address{};
                    address.sun_family = AF_UNIX;
                    std::strcpy(address.sun_path, "sock");
                    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
                    ASSERT_EQ(
                        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                    fs::current_path(cwd);
                  },
                  logformat::kSealWrongKind, "updater/sock"},
        Tampering{"NodeReplaced",
                  [](SealTest& t) {
                    t.writeRuntime("touch \"$TMPDIR/foreign-ran\"\necho foreign runtime\n");
                  },
                  logformat::kSealChanged, "nodejs/node"},
        Tampering{"NodeALinkToAnother",
                  [](SealTest& t) {
                    writeFile(t.tmp.path() + "/other-node",
                              "#!/bin/sh\ntouch \"$TMPDIR/foreign-ran\"\n", 0755);
                    fs::remove(t.nodeExe());
                    fs::create_symlink(t.tmp.path() + "/other-node", t.nodeExe());
                  },
                  logformat::kSealChanged, "nodejs/node"},
        Tampering{"NodeAHugeSparseFile",
                  [](SealTest& t) {
                    // Of another size, it is not read: no wait.
                    writeFile(t.nodeExe(), "#!/bin/sh\ntouch \"$TMPDIR/foreign-ran\"\n", 0755);
                    ASSERT_EQ(::truncate(t.nodeExe().c_str(), 64LL << 30), 0);
                  },
                  logformat::kSealChanged, "nodejs/node"},
        Tampering{"NodeAFifo",
                  [](SealTest& t) {
                    fs::remove(t.nodeExe());
                    ::mkfifo(t.nodeExe().c_str(), 0755);
                  },
                  logformat::kSealWrongKind, "nodejs/node"},
        Tampering{"ChangeWithTheManifestGone",
                  [](SealTest& t) {
                    fs::remove(t.resources + "/updater.manifest");
                    flipOneByte(t.updaterScript());
                  },
                  logformat::kSealChanged, "updater"},
        Tampering{"ChangeWithTheManifestForged",
                  [](SealTest& t) {
                    // A manifest made for the changed folder is not the sealed one.
                    flipOneByte(t.updaterScript());
                    const std::string copy = t.tmp.path() + "/reseal/Mivo.app/Contents";
                    fs::create_directories(copy);
                    fs::copy(t.contents, copy, fs::copy_options::recursive);
                    SealTest::seal(copy + "/MacOS/launcher");
                    fs::copy_file(copy + "/Resources/updater.manifest",
                                  t.resources + "/updater.manifest",
                                  fs::copy_options::overwrite_existing);
                  },
                  logformat::kSealChanged, "updater"},
        Tampering{"NameWithALineFeedAdded",
                  [](SealTest& t) {
                    writeFile(t.resources + "/updater/node_modules/a\n[STDOUT] forged.js", "1\n");
                  },
                  logformat::kSealAdded, "updater/node_modules/a\n[STDOUT] forged.js"},
        Tampering{"HugeSparseFileAdded",
                  [](SealTest& t) {
                    // Past the sealed size its content is never read: no wait.
                    const std::string huge = t.resources + "/updater/node_modules/huge.bin";
                    writeFile(huge, "");
                    ASSERT_EQ(::truncate(huge.c_str(), 64LL << 30), 0);
                  },
                  logformat::kSealAdded, "updater/node_modules/huge.bin"},
        Tampering{"FileGrownPastTheSealedSize",
                  [](SealTest& t) {
                    writeFile(t.resources + "/updater/node_modules/left-pad/lib/index.js",
                              std::string(1 << 20, 'x'));
                  },
                  logformat::kSealChanged, "updater/node_modules/left-pad/lib/index.js"}),
    [](const ::testing::TestParamInfo<Tampering>& info) { return info.param.name; });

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
