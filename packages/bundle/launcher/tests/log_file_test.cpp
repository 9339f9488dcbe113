#include "log_file.h"

#include "descriptors.h"
#include "session_log_fixture.h"
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher {
namespace FILE_LOCAL {

using testing::SessionLogTest;

TEST_F(SessionLogTest, LogPathComesFromHome) {
  struct HomeCase {
    std::optional<std::string> home;
    std::string expected; // empty: error
  };
  // A trailing slash is not doubled, a relative HOME is used as it stands, and an empty HOME gives
  // the same error as an unset one.
  const HomeCase cases[] = {
      {"/home/user", "/home/user/Library/Logs/Mivo/launcher.log"},
      {"/home/user/", "/home/user/Library/Logs/Mivo/launcher.log"},
      {"relative/home", "relative/home/Library/Logs/Mivo/launcher.log"},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const HomeCase& c : cases) {
    if (c.home)
      ::setenv("HOME", c.home->c_str(), 1);
    else
      ::unsetenv("HOME");
    Result<std::string> path = resolveLogFilePath("/ignored/workdir");
    if (c.expected.empty()) {
      ASSERT_FALSE(path.ok());
      EXPECT_EQ(path.error().description, "无法获取用户目录: $HOME is not defined");
    } else {
      ASSERT_TRUE(path.ok());
      EXPECT_EQ(*path, c.expected);
    }
  }
}

TEST_F(SessionLogTest, DirectoryChainIsCreatedWithTheGivenMode) {
  const std::string chain = dir.path() + "/Library/Logs/Mivo";
  ASSERT_TRUE(createDirectoryChain(chain, 0755).ok());
  // The mode must hold for the intermediate folders too, not just for the last one.
  for (const std::string& path : {dir.path() + "/Library", dir.path() + "/Library/Logs", chain})
    EXPECT_EQ(testing::fileMode(path), 0755u) << path;
  EXPECT_TRUE(createDirectoryChain(chain, 0755).ok()) << "an existing chain is success";
}

TEST_F(SessionLogTest, DirectoryChainFailsOnAFileInTheWay) {
  testing::writeFile(dir.path() + "/Library", "not a directory");
  Status made = createDirectoryChain(dir.path() + "/Library/Logs/Mivo", 0755);
  ASSERT_FALSE(made.ok());
  // The message names the file that is in the way.
  EXPECT_EQ(made.error().description, "mkdir " + dir.path() + "/Library: Not a directory");
}

TEST_F(SessionLogTest, LogFileIsCreated0644AndAppended) {
  const std::string path = dir.path() + "/launcher.log";
  {
    Result<UniqueFd> file = openLogFile(path);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(testing::fileMode(path), 0644u);
    // Close-on-exec keeps the log descriptor from being inherited by a program the launcher
    // executes.
    EXPECT_NE(::fcntl(file->get(), F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_TRUE(writeAll(file->get(), "first\n").ok());
  }
  {
    // The second open finds a file with content, so the final comparison fails if opening
    // truncates it or writing starts at offset 0.
    Result<UniqueFd> file = openLogFile(path);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(writeAll(file->get(), "second\n").ok());
  }
  EXPECT_EQ(testing::readFile(path), "first\nsecond\n");
}

TEST_F(SessionLogTest, ExistingModeIsKeptAndLinksAreFollowed) {
  const std::string target = dir.path() + "/real.log";
  const std::string link = dir.path() + "/launcher.log";
  // The mode 0600 differs from the 0644 of a newly created log, so a changed mode would show.
  testing::writeFile(target, "old\n", 0600);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  {
    Result<UniqueFd> file = openLogFile(link);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(writeAll(file->get(), "new\n").ok());
  }
  EXPECT_EQ(testing::readFile(target), "old\nnew\n");
  EXPECT_EQ(testing::fileMode(target), 0600u);
}

TEST_F(SessionLogTest, OpeningADirectoryFails) {
  // A directory can be opened for reading but not for writing, hence the error from open itself.
  Result<UniqueFd> file = openLogFile(dir.path());
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().description, "open " + dir.path() + ": Is a directory");
}

} // namespace FILE_LOCAL
} // namespace launcher
