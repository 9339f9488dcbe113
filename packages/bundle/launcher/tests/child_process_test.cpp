#include "child_process.h"
#include "descriptors.h"

#include "test_support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

namespace launcher {
namespace FILE_LOCAL {

TEST(PlatformTest, ProcessEnvironmentIsEveryEntryAsSet) {
  ::setenv("MIVO_TEST_VARIABLE", "a=b c", 1);
  std::vector<std::string> environment = processEnvironment();
  EXPECT_EQ(std::count(environment.begin(), environment.end(), "MIVO_TEST_VARIABLE=a=b c"), 1);
  ::unsetenv("MIVO_TEST_VARIABLE");
  environment = processEnvironment();
  EXPECT_EQ(std::count_if(environment.begin(), environment.end(),
                          [](const std::string& e) { return e.starts_with("MIVO_TEST_VARIABLE"); }),
            0);
}

// Starting fails in posix_spawn itself, so the launcher can report it.
TEST(PlatformTest, SpawnFailuresAreReturned) {
  testing::TempDir dir;
  const std::string script = dir.path() + "/script";
  const std::string plain = dir.path() + "/plain";
  const std::string junk = dir.path() + "/junk";
  testing::writeFile(script, "#!/bin/sh\nexit 0\n", 0755);
  testing::writeFile(plain, "#!/bin/sh\nexit 0\n", 0644);
  testing::writeFile(junk, std::string("\x01\x02\x03 not a program\n"), 0755);

  struct FailCase {
    std::string program;
    std::string workingDirectory;
    int code;
  };
  const FailCase cases[] = {
      {script, dir.path() + "/missing", ENOENT},
      {script, plain, ENOTDIR},
      {plain, dir.path(), EACCES},
      {dir.path(), dir.path(), EACCES},
      {junk, dir.path(), ENOEXEC},
  };
  Result<UniqueFd> null = openNullDevice();
  ASSERT_TRUE(null.ok());
  for (const FailCase& c : cases) {
    SpawnRequest request{c.program,   {c.program}, {},         c.workingDirectory,
                         null->get(), null->get(), null->get()};
    Result<pid_t> child = spawnProcess(request);
    ASSERT_FALSE(child.ok()) << c.program << " in " << c.workingDirectory;
    EXPECT_EQ(child.error().code, c.code) << c.program << " in " << c.workingDirectory;
    EXPECT_NE(child.error().description.find(c.program), std::string::npos);
  }
}

TEST(PlatformTest, WaitReportsExitStatusOrSignal) {
  Result<UniqueFd> null = openNullDevice();
  ASSERT_TRUE(null.ok());
  auto start = [&](const char* command) {
    SpawnRequest request{"/bin/sh",  {"/bin/sh", "-c", command}, {}, "/", null->get(), null->get(),
                         null->get()};
    Result<pid_t> child = spawnProcess(request);
    EXPECT_TRUE(child.ok());
    return child.ok() ? *child : -1;
  };
  Result<ChildEnd> three = waitForChild(start("exit 3"));
  ASSERT_TRUE(three.ok());
  EXPECT_TRUE(three->exited);
  EXPECT_EQ(three->status, 3);

  Result<ChildEnd> killed = waitForChild(start("kill -KILL $$"));
  ASSERT_TRUE(killed.ok());
  EXPECT_FALSE(killed->exited);
  EXPECT_EQ(killed->status, SIGKILL);

  Result<ChildEnd> notAChild = waitForChild(1);
  ASSERT_FALSE(notAChild.ok());
  EXPECT_EQ(notAChild.error().code, ECHILD);
}

} // namespace FILE_LOCAL
} // namespace launcher
