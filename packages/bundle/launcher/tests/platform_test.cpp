// The system-specific half of the platform layer (platform.h): the own
// executable path and the process table of the system the tests run on.
#include "platform.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace launcher {
namespace {

TEST(PlatformTest, OwnExecutablePathIsAbsolute) {
  Result<std::string> path = executablePath();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path->front(), '/');
  EXPECT_EQ(::access(path->c_str(), X_OK), 0) << *path;
}

TEST(PlatformTest, ProcessListIsSortedAndHoldsThisProcess) {
  Result<std::vector<pid_t>> pids = listProcessIds();
  ASSERT_TRUE(pids.ok());
  EXPECT_TRUE(std::is_sorted(pids->begin(), pids->end()));
  EXPECT_EQ(std::adjacent_find(pids->begin(), pids->end()), pids->end());
  EXPECT_EQ(std::count(pids->begin(), pids->end(), 0), 0);
  EXPECT_EQ(std::count(pids->begin(), pids->end(), ::getpid()), 1);
}

TEST(PlatformTest, ProcessNames) {
  // The test binary's name is longer than 15 bytes: taken from its arguments.
  Result<std::string> own = processName(::getpid());
  ASSERT_TRUE(own.ok());
  Result<std::string> exe = executablePath();
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(*own, exe->substr(exe->rfind('/') + 1));

  // A vanished process cannot be named.
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(processName(child).ok());
}

} // namespace
} // namespace launcher
