#include "platform.h"
#include "platform_unix.h"

#include "test_support.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace launcher {
namespace {

std::string currentDirectory() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

TEST(PlatformTest, StartPathIsMadeAbsolute) {
  const std::string cwd = currentDirectory();
  struct StartCase {
    std::string start;
    std::string expected;
  };
  const StartCase cases[] = {
      {"/opt/Mivo.app/Contents/MacOS/Mivo", "/opt/Mivo.app/Contents/MacOS/Mivo"},
      {"./launcher", cwd + "/launcher"},
      {"launcher", cwd + "/launcher"},
      {"../bin/launcher", cwd + "/../bin/launcher"},
      {"./", cwd + "/./"},
  };
  for (const StartCase& c : cases) {
    Result<std::string> path = absoluteExecutablePath(c.start);
    ASSERT_TRUE(path.ok()) << c.start;
    EXPECT_EQ(*path, c.expected) << c.start;
  }
  Result<std::string> none = absoluteExecutablePath("");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().description, "cannot find executable path");
}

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

TEST(PlatformTest, NameFromArgumentsOnlyWhenTheShortNameMayBeCut) {
  using namespace std::string_literals;
  struct NameCase {
    std::string shortName;
    std::string arguments;
    std::string expected;
  };
  const NameCase cases[] = {
      {"Mivo", "/x/Other\0"s, "Mivo"},
      {"0123456789abcd", "/x/Mivo\0"s, "0123456789abcd"}, // 14 bytes: complete
      {"MivoBrowserHelp", "/x/Mivo\0--type=gpu\0"s, "Mivo"},
      {"MivoBrowserHelp", "\0\0/x/Mivo\0"s, "Mivo"}, // first non-empty argument
      {"MivoBrowserHelp", "Mivo/\0"s, "Mivo"},       // trailing separator
      {"MivoBrowserHelp", "/x/Mivo"s, "Mivo"},       // no final NUL
      {"MivoBrowserHelp", ""s, "MivoBrowserHelp"},   // zombies and kernel threads
      {"MivoBrowserHelp", "\0\0"s, "MivoBrowserHelp"},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(processNameFrom(c.shortName, c.arguments), c.expected)
        << c.shortName << " / " << c.arguments;
}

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

TEST(PlatformTest, SignalFailureCarriesTheSystemDescription) {
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  Status sent = sendSignal(child, SIGKILL);
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().description, "No such process");
}

TEST(PlatformTest, StackTraceHasFrames) {
  const std::string trace = currentStackTrace();
  EXPECT_GE(testing::countOf(trace, "\n"), 2u) << trace;
}

} // namespace
} // namespace launcher
