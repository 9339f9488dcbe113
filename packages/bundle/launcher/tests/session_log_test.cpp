#include "session_log.h"

#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace launcher {
namespace {

using testing::TempDir;

// Restores HOME, TZ and the umask after each test.
class SessionLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"HOME", "TZ"}) {
      if (const char* value = std::getenv(name))
        saved_.emplace_back(name, value);
      else
        saved_.emplace_back(name, std::nullopt);
    }
    savedMask_ = ::umask(0);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    ::tzset();
    ::umask(savedMask_);
  }

  TempDir dir;

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  mode_t savedMask_ = 022;
};

TEST_F(SessionLogTest, LogPathComesFromHome) {
  struct HomeCase {
    std::optional<std::string> home;
    std::string expected; // empty: error
  };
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
    EXPECT_NE(::fcntl(file->get(), F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_TRUE(writeAll(file->get(), "first\n").ok());
  }
  {
    Result<UniqueFd> file = openLogFile(path);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(writeAll(file->get(), "second\n").ok());
  }
  EXPECT_EQ(testing::readFile(path), "first\nsecond\n");
}

TEST_F(SessionLogTest, ExistingModeIsKeptAndLinksAreFollowed) {
  const std::string target = dir.path() + "/real.log";
  const std::string link = dir.path() + "/launcher.log";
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
  Result<UniqueFd> file = openLogFile(dir.path());
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().description, "open " + dir.path() + ": Is a directory");
}

TEST_F(SessionLogTest, LauncherRecordFormat) {
  ::setenv("TZ", "CST-8", 1);
  ::tzset();
  const std::string path = dir.path() + "/launcher.log";
  SessionLog log(std::move(*openLogFile(path)), path);
  log.logWithTimestamp("日志已保存到: %s", path);
  log.logWithTimestamp("line one\nline two");
  const std::regex expected("\\[LAUNCHER\\] \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+08:00: "
                            "日志已保存到: " +
                            path +
                            "\n"
                            "\\[LAUNCHER\\] \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+08:00: "
                            "line one\nline two\n");
  const std::string content = testing::readFile(path);
  EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

TEST_F(SessionLogTest, ConcurrentWritersNeverMixLines) {
  const std::string path = dir.path() + "/launcher.log";
  SessionLog log(std::move(*openLogFile(path)), path);
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) {
        // Long lines, so that a write that is not whole would show.
        const std::string body(1000 + (i * 997) % 70000, static_cast<char>('a' + t));
        log.writeLine(std::to_string(t) + ":" + body + "\n");
      }
    });
  }
  for (std::thread& writer : writers)
    writer.join();

  const std::string content = testing::readFile(path);
  int counts[kThreads] = {};
  size_t at = 0;
  while (at < content.size()) {
    const size_t end = content.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = content.substr(at, end - at);
    const int t = line[0] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << "mixed line at offset " << at;
    ASSERT_EQ(line.find_first_not_of(static_cast<char>('a' + t), 2), std::string::npos)
        << "mixed line at offset " << at;
    ++counts[t];
    at = end + 1;
  }
  for (int count : counts)
    EXPECT_EQ(count, kLines);
}

} // namespace
} // namespace launcher

namespace launcher {
namespace {

// Before the log is open the diagnostic logger writes to standard error.
TEST(DiagnosticLoggerTest, FatalStopWritesOneLineAndExitsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* prefix = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  EXPECT_EXIT(fatalStop("无法打开日志文件: denied"), ::testing::ExitedWithCode(1),
              std::string(prefix) + "无法打开日志文件: denied\n$");
  // A message that already ends with a line feed gets no second one.
  EXPECT_EXIT(fatalStop("already ended\n"), ::testing::ExitedWithCode(1),
              std::string(prefix) + "already ended\n$");
  EXPECT_EXIT(fatalStopf("无法创建日志目录: %v", Error{"mkdir /x: Not a directory"}),
              ::testing::ExitedWithCode(1),
              std::string(prefix) + "无法创建日志目录: mkdir /x: Not a directory\n$");
}

} // namespace
} // namespace launcher
