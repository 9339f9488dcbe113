// A sealed launcher against its bundle: a clean bundle runs as an unsealed
// one does; every tampering ends in a fatal stop before anything of the
// bundle runs, naming the path and how it differs.
#include "log_format.h"
#include "seal_fixture.h"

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

// The two Finder files are written after SetUp has sealed the bundle, so they are additions the
// check has to pass over. The log must equal the session of a normal run, and the runtime's mark
// proves that it really ran.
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

// One way to alter a sealed bundle, with the refusal it must lead to. The change gets the fixture
// after SetUp has sealed the launcher, so it works on the finished bundle.
struct Tampering {
  const char* name;
  std::function<void(SealTest&)> change;
  std::string_view format;
  std::string path; ///< under the bundle's Resources folder
};

// GoogleTest finds this overload through the argument's namespace and shows the case's name in its
// output; otherwise it would dump the struct's raw bytes.
void PrintTo(const Tampering& t, std::ostream* out) {
  *out << t.name;
}

class SealTamperingTest : public SealTest, public ::testing::WithParamInterface<Tampering> {};

// SetUp seals, the case alters the bundle, and only then does the launcher start. Comparing the
// whole log, not just the error, also rules out any record of a started process. The mark files
// cover a runtime that ran without being logged.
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

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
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
                    // The name is still there but is now a folder, so the expected message is the
                    // one for a wrong kind, neither missing nor added.
                    fs::remove(t.resources + "/updater/package.json");
                    makeDirectories(t.resources + "/updater/package.json");
                  },
                  logformat::kSealWrongKind, "updater/package.json"},
        Tampering{"SymbolicLinkPlanted",
                  [](SealTest& t) {
                    // A link is reported by its kind even though its name is new; a regular file
                    // in the same place would be reported as added.
                    fs::create_symlink("/etc/passwd",
                                       t.resources + "/updater/node_modules/left-pad/lib/x.js");
                  },
                  logformat::kSealWrongKind, "updater/node_modules/left-pad/lib/x.js"},
        Tampering{"SymbolicLinkInPlaceOfTheScript",
                  [](SealTest& t) {
                    // The link leads to the very bytes that were sealed, so only its being a link
                    // can cause the refusal.
                    writeFile(t.tmp.path() + "/other.js", readFile(t.updaterScript()));
                    fs::remove(t.updaterScript());
                    fs::create_symlink(t.tmp.path() + "/other.js", t.updaterScript());
                  },
                  logformat::kSealWrongKind, "updater/app.js"},
        Tampering{"UpdaterFolderALinkToACopy",
                  [](SealTest& t) {
                    // The copy is made before the folder is removed and has the same contents. The
                    // stop must therefore come from the updater folder itself being a link, and it
                    // names that folder.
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
                    // The bind below uses the relative name "sock", which lands in the current
                    // folder. The old folder is put back afterwards because the current folder
                    // belongs to the whole test process.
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
                    // This runtime leaves the foreign-ran mark instead of runtime-ran;
                    // expectNothingRan looks for both.
                    t.writeRuntime("touch \"$TMPDIR/foreign-ran\"\necho foreign runtime\n");
                  },
                  logformat::kSealChanged, "nodejs/node"},
        Tampering{"NodeALinkToAnother",
                  [](SealTest& t) {
                    // Unlike a link inside the updater, a link in place of the runtime is reported
                    // as changed, not as a wrong kind: the runtime may be a link, and what counts
                    // is the content it leads to.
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
                    // Extends the script to 64 GiB with a hole, which takes up almost no disk
                    // space. The LL suffix is needed, since the shifted value does not fit an int.
                    ASSERT_EQ(::truncate(t.nodeExe().c_str(), 64LL << 30), 0);
                  },
                  logformat::kSealChanged, "nodejs/node"},
        Tampering{"NodeAFifo",
                  [](SealTest& t) {
                    // mkfifo fails on a name that exists, so the runtime goes first. Opening a
                    // FIFO for reading normally waits for a writer, so a check that did so would
                    // hang here.
                    fs::remove(t.nodeExe());
                    ::mkfifo(t.nodeExe().c_str(), 0755);
                  },
                  logformat::kSealWrongKind, "nodejs/node"},
        Tampering{"ChangeWithTheManifestGone",
                  [](SealTest& t) {
                    // The manifest only serves to say which entry differs. Without it the change
                    // is still noticed, but the message can name just the updater folder and not
                    // app.js.
                    fs::remove(t.resources + "/updater.manifest");
                    flipOneByte(t.updaterScript());
                  },
                  logformat::kSealChanged, "updater"},
        Tampering{"ChangeWithTheManifestAFifo",
                  [](SealTest& t) {
                    // Not opened in a way that waits: the difference stays unexplained.
                    fs::remove(t.resources + "/updater.manifest");
                    ::mkfifo((t.resources + "/updater.manifest").c_str(), 0644);
                    // The same one-byte change reported as updater/app.js when the manifest is
                    // intact; here only the folder is named.
                    flipOneByte(t.updaterScript());
                  },
                  logformat::kSealChanged, "updater"},
        Tampering{"ChangeWithTheManifestForged",
                  [](SealTest& t) {
                    // A manifest made for the changed folder is not the sealed one.
                    flipOneByte(t.updaterScript());
                    // The changed bundle is copied and the copy sealed, which yields a manifest
                    // that matches the changed script. Only that manifest goes back; the launcher
                    // under test keeps its first seal. The message must again name the folder
                    // alone, so the forged manifest is not used to explain the difference.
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
                    // Written raw, this name would put a line into the log that looks like a
                    // record of the updater's output. refusedSession passes the path through
                    // escaped, so the log must hold the name in that form.
                    writeFile(t.resources + "/updater/node_modules/a\n[STDOUT] forged.js", "1\n");
                  },
                  logformat::kSealAdded, "updater/node_modules/a\n[STDOUT] forged.js"},
        Tampering{"HugeSparseFileAdded",
                  [](SealTest& t) {
                    // Past the sealed size its content is never read: no wait.
                    const std::string huge = t.resources + "/updater/node_modules/huge.bin";
                    // truncate needs an existing file, so an empty one is made first and then
                    // extended to 64 GiB.
                    writeFile(huge, "");
                    ASSERT_EQ(::truncate(huge.c_str(), 64LL << 30), 0);
                  },
                  logformat::kSealAdded, "updater/node_modules/huge.bin"},
        Tampering{"FileGrownPastTheSealedSize",
                  [](SealTest& t) {
                    // The sealed file has 20 bytes and this one 1,048,576. It is an entry the seal
                    // knows, so it counts as changed, while the huge file above counts as added.
                    writeFile(t.resources + "/updater/node_modules/left-pad/lib/index.js",
                              std::string(1 << 20, 'x'));
                  },
                  logformat::kSealChanged, "updater/node_modules/left-pad/lib/index.js"}),
    [](const ::testing::TestParamInfo<Tampering>& info) { return info.param.name; });

} // namespace FILE_LOCAL
} // namespace launcher::testing
