/*
 * Exercises the platform calls that start a child, wait for it and hold it suspended, with real
 * processes and files in temporary folders. Children get the null device or a pipe as their
 * streams, and the test keeps ownership of those descriptors while the requests borrow them. The
 * suspended start has two sets of expectations, chosen at compile time by whether the system
 * defines POSIX_SPAWN_START_SUSPENDED.
 */
#include "child_process.h"
#include "descriptors.h"
#include "macho_image.h"
#include "platform.h"

#include "test_support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

namespace launcher {
namespace FILE_LOCAL {

// The value holds a "=" and a space to show that the entry comes through unsplit, and the count of
// 1 that it is listed once.
TEST(PlatformTest, ProcessEnvironmentIsEveryEntryAsSet) {
  ::setenv("MIVO_TEST_VARIABLE", "a=b c", 1);
  std::vector<std::string> environment = processEnvironment();
  EXPECT_EQ(std::count(environment.begin(), environment.end(), "MIVO_TEST_VARIABLE=a=b c"), 1);
  ::unsetenv("MIVO_TEST_VARIABLE");
  // Read again because the earlier vector is a copy that unsetenv does not change.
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
  // The same text as the script but without the execute bit, so permission alone makes it fail.
  testing::writeFile(plain, "#!/bin/sh\nexit 0\n", 0644);
  testing::writeFile(junk, std::string("\x01\x02\x03 not a program\n"), 0755);

  struct FailCase {
    std::string program;
    std::string workingDirectory;
    int code;
  };
  // The first two rows have a good program and a bad working directory, the other three the
  // reverse. The junk file may be executed but has no known format, and ENOEXEC shows that it is
  // not handed to a shell instead.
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
    // The program must be named even where the working directory is at fault.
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
    // EXPECT and not ASSERT: ASSERT returns without a value, which a lambda that returns a pid
    // cannot do.
    EXPECT_TRUE(child.ok());
    return child.ok() ? *child : -1;
  };
  Result<ChildEnd> three = waitForChild(start("exit 3"));
  ASSERT_TRUE(three.ok());
  EXPECT_TRUE(three->exited);
  // `status` has two meanings: the exit code when `exited` is true, otherwise the number of the
  // signal, as with SIGKILL below.
  EXPECT_EQ(three->status, 3);

  // $$ is the shell's own pid, so the shell kills itself.
  Result<ChildEnd> killed = waitForChild(start("kill -KILL $$"));
  ASSERT_TRUE(killed.ok());
  EXPECT_FALSE(killed->exited);
  EXPECT_EQ(killed->status, SIGKILL);

  // Pid 1 exists but is not a child of this test, hence ECHILD.
  Result<ChildEnd> notAChild = waitForChild(1);
  ASSERT_FALSE(notAChild.ok());
  EXPECT_EQ(notAChild.error().code, ECHILD);
}

// What the child writes to a pipe within `milliseconds`; "" when nothing came.
std::string readWithin(int fd, int milliseconds) {
  pollfd ready{fd, POLLIN, 0};
  // 0 is a timeout and -1 a failure. A closed pipe also counts as ready, and the read of 0 bytes
  // then gives "" too.
  if (::poll(&ready, 1, milliseconds) != 1)
    return "";
  char buffer[64];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, size_t(got)) : "";
}

// A child asked to start suspended runs nothing until it is resumed, and one
// killed while suspended runs nothing at all; where the system has no such
// spawn, asking for one fails and starts nothing.
TEST(PlatformTest, StartSuspendedHoldsTheChildOrFails) {
  Result<UniqueFd> null = openNullDevice();
  Result<Pipe> pipe = makePipe();
  ASSERT_TRUE(null.ok() && pipe.ok());
  testing::TempDir dir;
  const std::string marker = dir.path() + "/ran";
  // The argument after the command string becomes $0, so the marker's path needs no quoting inside
  // the script. The child leaves two traces, a line in the pipe and then an empty file.
  SpawnRequest request{"/bin/sh",   {"/bin/sh", "-c", "echo ran; : > \"$0\"", marker},
                       {},          "/",
                       null->get(), pipe->writeEnd.get(),
                       null->get()};
  request.startSuspended = true;
  Result<pid_t> child = spawnProcess(request);
#if defined(POSIX_SPAWN_START_SUSPENDED)
  ASSERT_TRUE(child.ok()) << child.error().description;
  // Silence can only be shown by waiting, so this takes the full 500 ms; the 30000 below is a
  // limit, and the read returns as soon as output comes.
  EXPECT_EQ(readWithin(pipe->readEnd.get(), 500), "") << "ran before it was resumed";
  // The kernel names the image it holds as our reader names a slice of the
  // file: one of /bin/sh's.
  Result<Cdhash> running = runningCdhash(*child);
  ASSERT_TRUE(running.ok()) << running.error().description;
  const std::string shell = testing::readFile("/bin/sh");
  Result<std::vector<MachoSlice>> slices = machoSlices(shell);
  ASSERT_TRUE(slices.ok()) << slices.error().description;
  // A universal file holds a slice for each architecture and the kernel runs one of them, so a
  // single match is enough and a slice without a readable cdhash is passed over.
  bool named = false;
  for (const MachoSlice& slice : *slices) {
    Result<Cdhash> cdhash = sliceCdhash(std::string_view(shell).substr(slice.offset, slice.size));
    named = named || (cdhash.ok() && *cdhash == *running);
  }
  EXPECT_TRUE(named) << "csops gives a cdhash of no slice of /bin/sh";
  ASSERT_TRUE(resumeChild(*child).ok());
  EXPECT_EQ(readWithin(pipe->readEnd.get(), 30000), "ran\n");
  Result<ChildEnd> end = waitForChild(*child);
  ASSERT_TRUE(end.ok());
  EXPECT_TRUE(end->exited);

  ::unlink(marker.c_str());
  Result<pid_t> killed = spawnProcess(request);
  ASSERT_TRUE(killed.ok());
  // The signal goes out before the resume: the other way round, the shell could write the marker
  // before it died.
  ASSERT_EQ(::kill(*killed, SIGKILL), 0);
  ASSERT_TRUE(resumeChild(*killed).ok());
  Result<ChildEnd> killedEnd = waitForChild(*killed);
  ASSERT_TRUE(killedEnd.ok());
  EXPECT_FALSE(killedEnd->exited);
  EXPECT_EQ(killedEnd->status, SIGKILL);
  // The child has been waited for, so a marker that is missing now cannot appear later.
  EXPECT_FALSE(testing::pathExists(marker));
#else
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error().code, ENOTSUP);
  EXPECT_NE(child.error().description.find("suspended"), std::string::npos);
  // The test's own pid surely exists, so these failures cannot come from a missing process.
  EXPECT_FALSE(resumeChild(::getpid()).ok());
  EXPECT_FALSE(runningCdhash(::getpid()).ok());
  // The same request unsuspended runs: the failure above was the spawn's.
  request.startSuspended = false;
  Result<pid_t> plain = spawnProcess(request);
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(waitForChild(*plain).ok());
  // Had the refused request started a child after all, its line could stand here as well, as
  // "ran\nran\n".
  EXPECT_EQ(readWithin(pipe->readEnd.get(), 30000), "ran\n") << "only the plain child wrote";
  EXPECT_TRUE(testing::pathExists(marker));
#endif
}

} // namespace FILE_LOCAL
} // namespace launcher
