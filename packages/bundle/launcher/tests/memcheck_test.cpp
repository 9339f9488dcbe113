// Whole sessions under valgrind's memcheck, with a dynamically linked build
// of the launcher (memcheck cannot follow allocations in a static one).
#include "built_programs.h"
#include "launcher_fixture.h"

#include <filesystem>

namespace launcher::testing {
namespace FILE_LOCAL {

class MemcheckTest : public LauncherTest {
protected:
  void SetUp() override {
    LauncherTest::SetUp();
    if (IsSkipped())
      return;
    if (!pathExists("/usr/bin/valgrind"))
      GTEST_SKIP() << "valgrind is not installed";
    std::filesystem::copy_file(launcher::testing::launcherDynamic(), launcherPath,
                               std::filesystem::copy_options::overwrite_existing);
  }
  // valgrind names its temporary files after its pid and its parent's, which
  // are 2 and 1 in every run's PID namespace: runs at once would race for the
  // same names in a shared /tmp, and the loser complains on standard error.
  ProcessResult runUnderMemcheck() {
    return run("TMPDIR=\"$TMP\" valgrind -q --vgdb=no --error-exitcode=99 --leak-check=full "
               "--show-leak-kinds=definite --errors-for-leak-kinds=definite --track-fds=no \"$0\"");
  }
};

TEST_F(MemcheckTest, NormalSession) {
  writeRuntime("echo out; echo err >&2; exit 0\n");
  const ProcessResult result = runUnderMemcheck();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(recordsOf(log(), "STDOUT"), std::vector<std::string>{"out"});
}

TEST_F(MemcheckTest, RelayErrorSession) {
  writeRuntime("echo before\n"
               "head -c 70000 /dev/zero | tr '\\0' x\n"
               "seq 1 100000\n"
               "echo err >&2\n"
               "exit 2\n");
  const ProcessResult result = runUnderMemcheck();
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string text = log();
  EXPECT_EQ(recordsOf(text, "STDOUT"), std::vector<std::string>{"before"});
  EXPECT_NE(text.find("[STDOUT ERROR] TS: line too long"), std::string::npos);
}

} // namespace FILE_LOCAL
} // namespace launcher::testing
