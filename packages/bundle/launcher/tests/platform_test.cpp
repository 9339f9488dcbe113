// The system-specific half of the platform layer (platform.h): the own
// executable path and the process table of the system the tests run on.
#include "platform.h"

#include "test_support.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace launcher {
namespace FILE_LOCAL {

TEST(PlatformTest, OwnExecutablePathIsAbsoluteWithLinksResolved) {
  Result<std::string> path = executablePath();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path->front(), '/');
  EXPECT_EQ(::access(path->c_str(), X_OK), 0) << *path;
  EXPECT_EQ(*path, std::filesystem::canonical(*path).string());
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
  std::filesystem::copy_file("/bin/sh", program);
  std::string first = "/";
  first.append(3 * 4096, 'd').append("/Mivo");
  // The shell says when it runs, which is after its exec has laid out the
  // new argument area, then waits for its standard input to end.
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(hold[0], 0);
    ::dup2(ready[1], 3);
    ::execl(program.c_str(), first.c_str(), "-c", "echo ready >&3; exec 3>&-; read line",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  ::close(ready[1]);
  ::close(hold[0]);
  pollfd readyEnd{ready[0], POLLIN, 0};
  char said[6] = {};
  const bool started = ::poll(&readyEnd, 1, 30'000) == 1 &&
                       ::read(ready[0], said, sizeof said) == 6 &&
                       std::string_view(said, 6) == "ready\n";
  Result<std::string> name = processName(child);
  ::kill(child, SIGKILL);
  ::close(hold[1]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(started) << "the shell did not start within 30 s";
  ASSERT_TRUE(name.ok()) << name.error().description;
  EXPECT_EQ(*name, "Mivo");
}

} // namespace FILE_LOCAL
} // namespace launcher
