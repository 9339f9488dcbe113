// The system-specific half of the platform layer (platform.h): the own
// executable path and the process table of the system the tests run on.
#include "platform.h"

#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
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

// A process whose short name may be cut and whose first argument is far
// longer than one read of its /proc record: the whole argument is read.
TEST(PlatformTest, NameFromAFirstArgumentLongerThanOneRead) {
  testing::TempDir dir;
  const std::string program = dir.path() + "/MivoBrowserHelperProcess";
  std::filesystem::copy_file("/bin/sleep", program);
  std::string first = "/";
  first.append(3 * 4096, 'd').append("/Mivo");
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), first.c_str(), "1000", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // Waits until the exec is complete: the kernel changes the short name
  // before it lays out the new argument area, so the name alone is too early.
  const std::string proc = "/proc/" + std::to_string(child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((testing::readFile(proc + "/comm") != "MivoBrowserHelp\n" ||
          !testing::readFile(proc + "/cmdline").starts_with(first)) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Result<std::string> name = processName(child);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(name.ok()) << name.error().description;
  EXPECT_EQ(*name, "Mivo");
}

} // namespace
} // namespace launcher
