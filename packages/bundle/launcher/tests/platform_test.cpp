// The system-specific half of the platform layer (platform.h): the own
// executable path and the process table of the system the tests run on.
#include "platform.h"

#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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
  std::string argumentArea;
  Result<std::string> own = processName(::getpid(), argumentArea);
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
  EXPECT_FALSE(processName(child, argumentArea).ok());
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
  std::string argumentArea;
  Result<std::string> name = processName(child, argumentArea);
  ::kill(child, SIGKILL);
  ::close(hold[1]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(started) << "the shell did not start within 30 s";
  ASSERT_TRUE(name.ok()) << name.error().description;
  EXPECT_EQ(*name, "Mivo");
}

// A child that has ended and is not yet waited for is a zombie, and has no
// executable to tell; one that runs, this process and one that has gone are
// none. The list holds the running one.
TEST(PlatformTest, ZombiesAreToldApart) {
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t running = ::fork();
  if (running == 0) {
    ::close(hold[1]);
    char byte;
    (void)::read(hold[0], &byte, 1);
    ::_exit(0);
  }
  ::close(hold[0]);
  const pid_t zombie = ::fork();
  if (zombie == 0)
    ::_exit(0);
  // The zombie's state is Z once it has ended; the wait leaves it unreaped.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
  Result<std::vector<pid_t>> pids = listProcessIds();
  Result<FileIdentity> zombieFile = executableIdentity(zombie);
  const bool zombieTold = isZombie(zombie);
  const bool runningTold = isZombie(running);
  ::close(hold[1]);
  int status = 0;
  ::waitpid(zombie, &status, 0);
  ::waitpid(running, &status, 0);
  ASSERT_TRUE(pids.ok()) << pids.error().description;
  EXPECT_EQ(std::count(pids->begin(), pids->end(), running), 1);
  EXPECT_TRUE(zombieTold);
  EXPECT_FALSE(runningTold);
  EXPECT_FALSE(isZombie(::getpid()));
  EXPECT_FALSE(isZombie(zombie)); // reaped: gone
  EXPECT_FALSE(zombieFile.ok());
}

// The identity of a process's executable: this process's is the file its
// path names; a child's is the file it runs, the same through a hard link,
// another for a copy; a process that has gone has none.
TEST(PlatformTest, ExecutableIdentities) {
  const auto identityOf = [](const std::string& path) {
    struct stat file {};
    EXPECT_EQ(::stat(path.c_str(), &file), 0) << path;
    return FileIdentity{file.st_dev, file.st_ino};
  };
  Result<std::string> exe = executablePath();
  ASSERT_TRUE(exe.ok());
  Result<FileIdentity> own = executableIdentity(::getpid());
  ASSERT_TRUE(own.ok()) << own.error().description;
  EXPECT_EQ(*own, identityOf(*exe));

  testing::TempDir dir;
  const std::string original = dir.path() + "/sleeper";
  const std::string link = dir.path() + "/linked";
  const std::string copy = dir.path() + "/copied";
  std::filesystem::copy_file("/bin/sleep", original);
  ASSERT_EQ(::link(original.c_str(), link.c_str()), 0);
  std::filesystem::copy_file("/bin/sleep", copy);
  for (const std::string& path : {original, link, copy}) {
    SCOPED_TRACE(path);
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl(path.c_str(), path.c_str(), "1000", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // Until the exec is done the child runs this test's file.
    Result<FileIdentity> file = own;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (file && *file == *own && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      file = executableIdentity(child);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(file.ok()) << file.error().description;
    EXPECT_EQ(*file, identityOf(path));
    EXPECT_EQ(*file == identityOf(original), path != copy);
    EXPECT_FALSE(executableIdentity(child).ok());
  }
}

} // namespace FILE_LOCAL
} // namespace launcher
