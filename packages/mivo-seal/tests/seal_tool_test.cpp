// mivo-seal as a command: sealing a launcher copy in a bundle, checking and
// showing its seal, and its answers to bad usage. The launcher is not run.
#include "built_programs.h"
#include "macho_image.h"
#include "seal_slots.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace mivoseal {
namespace FILE_LOCAL {

namespace fs = std::filesystem;
using launcher::testing::ProcessResult;
using launcher::testing::readFile;
using launcher::testing::writeFile;

// A small app bundle, set up anew for each test. The tool writes the seal into the launcher file
// itself, so the tests work on a copy and the built launcher stays unsealed.
class SealToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    contents = tmp.path() + "/Mivo.app/Contents";
    launcherPath = contents + "/MacOS/Mivo";
    launcher::testing::makeDirectories(contents + "/MacOS");
    launcher::testing::makeDirectories(contents + "/Resources/nodejs");
    launcher::testing::makeDirectories(contents + "/Resources/updater/lib");
    fs::copy_file(launcher::testing::launcherBinary(), launcherPath);
    writeFile(contents + "/Resources/nodejs/node", "#!/bin/sh\n", 0755);
    // These sizes feed the report expected below: app.js has 11 bytes and lib/a.js 2, and the
    // folder lib counts as an entry too, hence "3 entries, 13 bytes".
    writeFile(contents + "/Resources/updater/app.js", "// updater\n");
    writeFile(contents + "/Resources/updater/lib/a.js", "1\n");
  }

  static ProcessResult tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {launcher::testing::mivoSealBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return launcher::testing::runProcess(argv, {});
  }

  launcher::testing::TempDir tmp;
  std::string contents;
  std::string launcherPath;
};

TEST_F(SealToolTest, SealsChecksAndShows) {
  ProcessResult shown = tool({"--show", launcherPath});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, "not sealed\n");
  // Being unsealed is an ordinary answer to --show, status 0, but a failed --check, status 1, with
  // the same text.
  ProcessResult checked = tool({"--check", launcherPath});
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out, "not sealed\n");

  const std::string unsealed = readFile(launcherPath);
  ProcessResult sealed = tool({launcherPath});
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  EXPECT_NE(
      sealed.out.find("1 slot; updater " + contents + "/Resources/updater: 3 entries, 13 bytes"),
      std::string::npos)
      << sealed.out;
  const std::string sealedBytes = readFile(launcherPath);
  // The loop below indexes both strings by the unsealed size, so a shorter sealed file has to end
  // the test here.
  ASSERT_EQ(sealedBytes.size(), unsealed.size());
  size_t differing = 0;
  for (size_t i = 0; i < unsealed.size(); ++i)
    differing += unsealed[i] != sealedBytes[i];
  EXPECT_GT(differing, 0u);
  // A slot of 4096 bytes less its 16-byte marker leaves 4080 that sealing may change. The marker
  // has to stay, or the slot could not be found again.
  EXPECT_LE(differing, 4096u - 16) << "only the slot's fields change";
  // The manifest lies beside the updater folder, not in it, so it is not itself an entry of what
  // was sealed.
  EXPECT_TRUE(fs::exists(contents + "/Resources/updater.manifest"));

  shown = tool({"--show", launcherPath});
  EXPECT_EQ(shown.status, 0);
  EXPECT_TRUE(shown.out.starts_with("sealed\nupdater digest: ")) << shown.out;
  // The leading line break pins the order of the lines without fixing the digest's value. The
  // runtime here is a shell script, so it is identified by the SHA-256 of the whole file, not by a
  // code signature.
  EXPECT_NE(shown.out.find("\nupdater entries: 3\nupdater bytes: 13\nruntime: file sha256 "),
            std::string::npos)
      << shown.out;
  checked = tool({"--check", launcherPath});
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, "matches: " + launcherPath + "\n");

  // Through a link elsewhere, the bundle is still the one the launcher lies in.
  fs::create_symlink(launcherPath, tmp.path() + "/start");
  EXPECT_EQ(tool({"--check", tmp.path() + "/start"}).status, 0);

  writeFile(contents + "/Resources/updater/lib/b.js", "2\n");
  checked = tool({"--check", launcherPath});
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out, "differs: added: " + contents + "/Resources/updater/lib/b.js\n");
  // The added b.js is still there, so the bundle now differs in two ways. The output must be this
  // one line: the runtime's difference is reported ahead of the updater's, and alone.
  writeFile(contents + "/Resources/nodejs/node", "#!/bin/sh\nexit 1\n", 0755);
  checked = tool({"--check", launcherPath});
  EXPECT_EQ(checked.out, "differs: changed: " + contents + "/Resources/nodejs/node\n");

  // Sealed again, it matches again.
  ASSERT_EQ(tool({launcherPath}).status, 0);
  // The new seal covers both edits, b.js and the changed node, so a sealed launcher can be sealed
  // over directly.
  EXPECT_EQ(tool({"--check", launcherPath}).status, 0);
}

TEST_F(SealToolTest, RefusesToSealWhatALauncherWouldRefuse) {
  // The link's target, a.js in the same folder, exists, so it is refused for being a link and not
  // for being broken.
  fs::create_symlink("a.js", contents + "/Resources/updater/lib/link.js");
  const std::string before = readFile(launcherPath);
  ProcessResult sealed = tool({launcherPath});
  EXPECT_EQ(sealed.status, 1);
  EXPECT_NE(sealed.err.find(contents + "/Resources/updater/lib/link.js: neither a folder nor a "
                                       "regular file"),
            std::string::npos)
      << sealed.err;
  // A refusal must come before anything is written: neither the launcher nor the manifest may show
  // a trace of the attempt.
  EXPECT_EQ(readFile(launcherPath), before) << "left unsealed";
  EXPECT_FALSE(fs::exists(contents + "/Resources/updater.manifest"));

  // With the link gone, the missing runtime is the only thing left to refuse.
  fs::remove(contents + "/Resources/updater/lib/link.js");
  fs::remove(contents + "/Resources/nodejs/node");
  sealed = tool({launcherPath});
  EXPECT_EQ(sealed.status, 1);
  EXPECT_EQ(sealed.err, "mivo-seal: " + contents + "/Resources/nodejs/node: missing\n");

  // A file without a slot, or with two.
  writeFile(tmp.path() + "/plain", "no slot here\n", 0755);
  // This file lies in no bundle either, yet the error is about the slot, so that is what gets
  // reported first.
  sealed = tool({tmp.path() + "/plain"});
  EXPECT_EQ(sealed.status, 1);
  EXPECT_EQ(sealed.err, "mivo-seal: " + tmp.path() + "/plain: the file holds no seal slot\n");
  // The zeros after the second marker give it room for a whole slot, so the refusal is for the
  // count. Building the string from the view keeps the marker's zero byte.
  writeFile(tmp.path() + "/twice",
            readFile(launcherPath) + std::string(kSealMarker) + std::string(4096, '\0'));
  sealed = tool({"--show", tmp.path() + "/twice"});
  EXPECT_EQ(sealed.status, 1);
  EXPECT_EQ(sealed.err, "mivo-seal: " + tmp.path() +
                            "/twice: the file holds the seal slot's marker more than once\n");
}

TEST_F(SealToolTest, SealsEverySliceOfAUniversalLauncherWithAMachORuntime) {
  // The launcher: two slices, each a thin header and a slot. The runtime:
  // the arm64 slice of the project's tiny universal test file, signed by the
  // linker, whose cdhash check_codesign.py computes independently.
  std::string fat(4096 + 2 * 16384, '\0');
  // Two entries, big-endian: offsets 0x1000 and 0x5000 (4096 and 20480), each 0x3000 (12288) bytes
  // long. The loop below must use the same offsets.
  const char header[] =
      "\xca\xfe\xba\xbe\x00\x00\x00\x02"
      "\x01\x00\x00\x07\x00\x00\x00\x03\x00\x00\x10\x00\x00\x00\x30\x00\x00\x00\x00\x0c"
      "\x01\x00\x00\x0c\x00\x00\x00\x00\x00\x00\x50\x00\x00\x00\x30\x00\x00\x00\x00\x0e";
  // The length is passed because the header contains zero bytes: without it the copy would stop
  // after the first four. The 1 taken off is the literal's closing zero.
  fat.replace(0, sizeof header - 1, header, sizeof header - 1);
  for (size_t offset : {4096u, 20480u}) {
    fat.replace(offset, 4, "\xcf\xfa\xed\xfe");
    fat.replace(offset + 256, kSealMarker.size(), kSealMarker);
  }
  writeFile(launcherPath, fat, 0755);
  const std::string tiny =
      readFile(std::string(launcher::testing::testDataFolder()) + "/tiny-universal.macho");
  launcher::Result<std::vector<launcher::MachoSlice>> slices = launcher::machoSlices(tiny);
  ASSERT_TRUE(slices.ok());
  // Points into `slices`, which must therefore outlive it; it stays null when no slice is arm64.
  const launcher::MachoSlice* arm64 = nullptr;
  for (const launcher::MachoSlice& slice : *slices)
    arm64 = slice.cpuType == 0x0100000c ? &slice : arm64;
  ASSERT_NE(arm64, nullptr);
  // Cut out by its offset and size, the slice becomes a thin Mach-O file of its own, with one
  // signature to identify it by.
  writeFile(contents + "/Resources/nodejs/node", tiny.substr(arm64->offset, arm64->size), 0755);

  ProcessResult sealed = tool({launcherPath});
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  EXPECT_NE(sealed.out.find(": 2 slots;"), std::string::npos) << sealed.out;
  const std::string file = readFile(launcherPath);
  EXPECT_EQ(file.substr(4096 + 256, 4096), file.substr(20480 + 256, 4096)) << "the same seal";
  // The first byte after the marker was zero in the file written above and becomes 1 with the
  // seal.
  EXPECT_EQ(file[4096 + 256 + 16], '\x01') << "sealed";
  ProcessResult shown = tool({"--show", launcherPath});
  // A signed Mach-O runtime is shown by CPU type and cdhash instead of a file digest. The value
  // belongs to the test file, so a new tiny-universal.macho needs a new one here.
  EXPECT_NE(shown.out.find("\nruntime: slice cputype 0x0100000c cdhash "
                           "8220d4fe03b14474b15a0b05d102da31abc4939c\n"),
            std::string::npos)
      << shown.out;
  EXPECT_EQ(tool({"--check", launcherPath}).status, 0);

  // The whole universal file in its place: its x86_64 slice has no
  // signature, so there is no identity to compare, and the check fails.
  writeFile(contents + "/Resources/nodejs/node", tiny, 0755);
  // The status is 1, as for a difference, but the reason goes to the error output, while
  // "differs:" lines go to the standard output.
  ProcessResult checked = tool({"--check", launcherPath});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.err.find("no code signature"), std::string::npos) << checked.err;
}

TEST_F(SealToolTest, BadUsageIsOneLineAndStatusTwo) {
  // The launcher path used here is a real one, so these calls fail by their shape alone: too few
  // or too many arguments, an unknown option, two options at once, or --help with company.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--check"},
      {"--show"},
      {"--bogus", launcherPath},
      {"--check", launcherPath, "x"},
      {launcherPath, launcherPath},
      {"-x"},
      {"--check", ""},
      {"--help", launcherPath},
      {"--check", "--show", launcherPath},
  };
  for (const std::vector<std::string>& args : bad) {
    ProcessResult result = tool(args);
    // Status 2 sets bad usage apart from status 1, which the tests above expect for refusals and
    // failed checks.
    EXPECT_EQ(result.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.err.starts_with("mivo-seal: ")) << result.err;
  }
  // Help that was asked for is a success and goes to the standard output, the reverse of the usage
  // errors above.
  ProcessResult help = tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: mivo-seal [--check | --show] LAUNCHER\n"));
  EXPECT_EQ(help.err, "");
}

} // namespace FILE_LOCAL
} // namespace mivoseal
