// mivo-log --follow while launchers write the log: rows come as sessions
// end, a log cut shorter is read again from its start, show -1 --follow
// prints the lines as the updater writes them, and Ctrl-C ends it with
// status 0.
#include "built_programs.h"
#include "reader_log_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mivolog::testing {
namespace FILE_LOCAL {

using namespace std::chrono_literals;

// mivo-log running in the background, its standard output read as it comes.
class Follower {
public:
  explicit Follower(const std::vector<std::string>& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(ends[1], STDOUT_FILENO);
      std::vector<std::string> argv = {launcher::testing::mivoLogBinary()};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      std::vector<char*> pointers;
      for (std::string& argument : argv)
        pointers.push_back(argument.data());
      pointers.push_back(nullptr);
      char tz[] = "TZ=UTC0";
      char* environment[] = {tz, nullptr};
      ::execve(pointers[0], pointers.data(), environment);
      ::_exit(127);
    }
    ::close(ends[1]);
    out_ = ends[0];
  }
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;
  ~Follower() {
    if (pid_ > 0 && status_ == kRunning) {
      ::kill(pid_, SIGKILL); // ours, started above
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
      ::close(out_);
  }

  // Reads until the output holds `needle`, two minutes at most.
  bool waitFor(const std::string& needle) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (text_.find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !readSome(deadline))
        return false;
    }
    return true;
  }
  const std::string& text() const { return text_; }

  // Sends SIGINT and returns the exit status (-1: not a normal exit), two
  // minutes at most.
  int interrupt() {
    ::kill(pid_, SIGINT);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (readSome(deadline)) {
    }
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
      }
      std::this_thread::sleep_for(10ms);
    }
    return kRunning;
  }

private:
  static constexpr int kRunning = -2;

  // False at the end of the output or past the deadline.
  bool readSome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{out_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
      return false;
    char buffer[4096];
    const ssize_t count = ::read(out_, buffer, sizeof buffer);
    if (count <= 0)
      return false;
    text_.append(buffer, static_cast<size_t>(count));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = kRunning;
  std::string text_;
};

class FollowTest : public ReaderLogTest {};

TEST_F(FollowTest, RowsComeAsSessionsEndAndACutLogIsReadAgain) {
  REQUIRE_PID_NAMESPACE();
  writeRuntime("echo first\nexit 0\n");
  ASSERT_EQ(run().status, 0);
  Follower follower({"--follow", "--json", logPath()});
  ASSERT_TRUE(follower.waitFor("{\"session\":1,")) << follower.text();

  writeRuntime("echo second; echo warn >&2\nexit 3\n");
  ASSERT_EQ(run().status, 3);
  ASSERT_TRUE(follower.waitFor("{\"session\":2,")) << follower.text();
  // The row of a session that has ended, not of one half read.
  JsonSession second{
      .session = 2, .ended = "exited", .status = 3, .stdoutLines = 1, .stderrLines = 1};
  second.start = starts()[1];
  second.end = ends()[1];
  ASSERT_TRUE(follower.waitFor(jsonLine(second))) << follower.text();

  // Cut to nothing and written again, as by a user who cleared it: its
  // first session is numbered 1 again.
  launcher::testing::writeFile(logPath(), "");
  writeRuntime("exit 4\n");
  ASSERT_EQ(run().status, 4);
  ASSERT_TRUE(follower.waitFor("\"status\":4,")) << follower.text();
  EXPECT_NE(follower.text().find("{\"session\":1,", follower.text().find("\"session\":2,")),
            std::string::npos)
      << follower.text();
  EXPECT_EQ(follower.interrupt(), 0);
  const std::vector<std::string> lines = linesOf(follower.text());
  EXPECT_EQ(lines.size(), 3u) << follower.text(); // each row once
}

TEST_F(FollowTest, TheTableGoesOnAfterItsTotals) {
  REQUIRE_PID_NAMESPACE();
  writeRuntime("exit 0\n");
  ASSERT_EQ(run().status, 0);
  Follower follower({"-f", logPath()});
  ASSERT_TRUE(follower.waitFor("total: 1 session (")) << follower.text();
  writeRuntime("exit 7\n");
  ASSERT_EQ(run().status, 7);
  ASSERT_TRUE(follower.waitFor("  status 7\n")) << follower.text();
  const std::vector<std::string> lines = linesOf(follower.text());
  ASSERT_EQ(lines.size(), 4u) << follower.text();
  EXPECT_TRUE(lines[3].starts_with("2 ")) << lines[3];
  EXPECT_EQ(follower.interrupt(), 0);
}

TEST_F(FollowTest, ShowPrintsTheLastSessionsLinesAsTheyAreWritten) {
  REQUIRE_PID_NAMESPACE();
  // The updater writes a line, waits for the test's go-ahead, writes
  // another and exits.
  const std::string go = tmp.path() + "/go";
  writeRuntime("echo 'before the wait'\n"
               "i=0; until [ -e '" +
               go +
               "' ]; do i=$((i + 1)); [ $i -lt 1200 ] || exit 9; sleep 0.1; done\n"
               "printf 'after the wait\\033[2J\\n' >&2\nexit 0\n");
  std::thread launcherRun([this] { EXPECT_EQ(run().status, 0); });
  // Until the first line is in the log.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (rawLog().find("before the wait") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  Follower follower({"show", "-1", "--follow", logPath()});
  EXPECT_TRUE(follower.waitFor("before the wait\n")) << follower.text();
  launcher::testing::writeFile(go, "");
  EXPECT_TRUE(follower.waitFor("after the wait\\x1b[2J\n")) << follower.text();
  EXPECT_TRUE(follower.waitFor("=== 会话结束 ===")) << follower.text();
  launcherRun.join();
  EXPECT_EQ(follower.interrupt(), 0);
  EXPECT_EQ(launcher::testing::countOf(follower.text(), "before the wait"), 1u) << follower.text();
}

} // namespace FILE_LOCAL
} // namespace mivolog::testing
