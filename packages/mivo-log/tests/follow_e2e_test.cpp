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
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mivolog::testing {
namespace FILE_LOCAL {

using namespace std::chrono_literals;

// mivo-log running in the background, its standard output read as it comes.
class Follower {
public:
  /// Runs mivo-log with `arguments`, its standard error to the file
  /// `errorPath` when given.
  explicit Follower(const std::vector<std::string>& arguments, const std::string& errorPath = "") {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
      return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(ends[1], STDOUT_FILENO);
      if (!errorPath.empty()) {
        const int err = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, STDERR_FILENO);
      }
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

  pid_t pid() const { return pid_; }

  // Sends `signal` and returns the exit status (-1: not a normal exit), two
  // minutes at most.
  int interrupt(int signal = SIGINT) {
    ::kill(pid_, signal);
    return waitForExit();
  }

  // Returns the exit status once it has ended (-1: not a normal exit), two
  // minutes at most.
  int waitForExit() {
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

// Polls `condition` until it holds, two minutes at most; false past that.
bool waitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Waits until the file at `path` holds `needle`, two minutes at most.
bool waitForFileText(const std::string& path, const std::string& needle) {
  return waitUntil(
      [&] { return launcher::testing::readFile(path).find(needle) != std::string::npos; });
}

// How many bytes process `pid` has read so far (its rchar), 0 when unknown.
uint64_t bytesReadBy(pid_t pid) {
  const std::string io = launcher::testing::readFile("/proc/" + std::to_string(pid) + "/io");
  const size_t at = io.find("rchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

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
  ASSERT_TRUE(waitUntil([this] { return rawLog().find("before the wait") != std::string::npos; }))
      << rawLog();
  Follower follower({"show", "-1", "--follow", logPath()});
  EXPECT_TRUE(follower.waitFor("before the wait\n")) << follower.text();
  launcher::testing::writeFile(go, "");
  EXPECT_TRUE(follower.waitFor("after the wait\\x1b[2J\n")) << follower.text();
  EXPECT_TRUE(follower.waitFor("=== 会话结束 ===")) << follower.text();
  launcherRun.join();
  EXPECT_EQ(follower.interrupt(), 0);
  EXPECT_EQ(launcher::testing::countOf(follower.text(), "before the wait"), 1u) << follower.text();
}

TEST_F(FollowTest, ALogRenamedOverTheFollowedOneIsReadFromItsStart) {
  REQUIRE_PID_NAMESPACE();
  writeRuntime("exit 0\n");
  ASSERT_EQ(run().status, 0);
  const std::string first = rawLog();
  writeRuntime("echo new\nexit 6\n");
  ASSERT_EQ(run().status, 6);
  const std::string second = rawLog().substr(first.size());
  // The log of the first run alone, followed; then one that holds only
  // the second run, renamed over it, as a rotation or an editor does.
  const std::string next = tmp.path() + "/next.log";
  launcher::testing::writeFile(next, first);
  ASSERT_EQ(std::rename(next.c_str(), logPath().c_str()), 0);
  const std::string err = tmp.path() + "/follow.err";
  Follower follower({"--follow", "--json", logPath()}, err);
  ASSERT_TRUE(follower.waitFor("\"status\":0,")) << follower.text();
  launcher::testing::writeFile(next, second);
  ASSERT_EQ(std::rename(next.c_str(), logPath().c_str()), 0);
  EXPECT_TRUE(waitForFileText(err, " was replaced: reading it from its start\n"))
      << launcher::testing::readFile(err);
  // Its one session, numbered 1 as the new file's first.
  ASSERT_TRUE(follower.waitFor("\"status\":6,")) << follower.text();
  EXPECT_EQ(follower.interrupt(), 0);
  const std::vector<std::string> lines = linesOf(follower.text());
  ASSERT_EQ(lines.size(), 2u) << follower.text();
  EXPECT_TRUE(lines[1].starts_with("{\"session\":1,")) << lines[1];
  EXPECT_NE(lines[1].find("\"stdout_lines\":1,"), std::string::npos) << lines[1];
}

TEST_F(FollowTest, ADeviceOrAPipeAtThePathCannotWedgeIt) {
  // Endless data: a signal still ends the follow at once, read directly or
  // through a link put in the log's place.
  const std::string link = tmp.path() + "/zero.log";
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
  for (const auto& [path, signal] : {std::pair<std::string, int>{"/dev/zero", SIGTERM},
                                     std::pair<std::string, int>{link, SIGINT}}) {
    SCOPED_TRACE(path);
    Follower follower({"-f", path});
    EXPECT_TRUE(waitUntil([&] { return bytesReadBy(follower.pid()) >= (uint64_t{64} << 20); }));
    EXPECT_EQ(follower.interrupt(signal), 0);
  }
  // A FIFO: no waiting for a writer, a message and status 2.
  const std::string fifo = tmp.path() + "/fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string err = tmp.path() + "/fifo.err";
  Follower follower({"-f", fifo}, err);
  EXPECT_EQ(follower.waitForExit(), 2);
  EXPECT_NE(launcher::testing::readFile(err).find("a pipe or a socket"), std::string::npos)
      << launcher::testing::readFile(err);
}

TEST_F(FollowTest, ALogReplacedByALinkToADeviceCannotWedgeIt) {
  REQUIRE_PID_NAMESPACE();
  writeRuntime("exit 0\n");
  ASSERT_EQ(run().status, 0);
  const std::string err = tmp.path() + "/follow.err";
  Follower follower({"-f", "--json", logPath()}, err);
  ASSERT_TRUE(follower.waitFor("\"status\":0,")) << follower.text();
  const std::string link = tmp.path() + "/zero.log";
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
  ASSERT_EQ(std::rename(link.c_str(), logPath().c_str()), 0);
  ASSERT_TRUE(waitForFileText(err, " was replaced")) << launcher::testing::readFile(err);
  EXPECT_TRUE(waitUntil([&] { return bytesReadBy(follower.pid()) >= (uint64_t{64} << 20); }));
  EXPECT_EQ(follower.interrupt(SIGTERM), 0);
  // Replaced once: a device has no size to be cut shorter to.
  EXPECT_EQ(launcher::testing::countOf(launcher::testing::readFile(err), "was replaced"), 1u)
      << launcher::testing::readFile(err);
}

TEST_F(FollowTest, ALogNotThereYetIsWaitedForWithANote) {
  REQUIRE_PID_NAMESPACE();
  const std::string later = tmp.path() + "/later.log";
  const std::string err = tmp.path() + "/follow.err";
  Follower follower({"-f", "--json", later}, err);
  ASSERT_TRUE(waitForFileText(err, "/later.log does not exist: waiting for it to appear"))
      << launcher::testing::readFile(err);
  writeRuntime("exit 0\n");
  ASSERT_EQ(run().status, 0);
  const std::string next = tmp.path() + "/next.log";
  launcher::testing::writeFile(next, rawLog());
  ASSERT_EQ(std::rename(next.c_str(), later.c_str()), 0);
  EXPECT_TRUE(waitForFileText(err, "/later.log has appeared: reading it\n"))
      << launcher::testing::readFile(err);
  EXPECT_TRUE(follower.waitFor("{\"session\":1,")) << follower.text();
  EXPECT_EQ(follower.interrupt(), 0);
  EXPECT_EQ(launcher::testing::countOf(launcher::testing::readFile(err), "does not exist"), 1u);
}

TEST_F(FollowTest, TheTotalsSayASessionStillRuns) {
  REQUIRE_PID_NAMESPACE();
  writeRuntime("exit 0\n");
  ASSERT_EQ(run().status, 0);
  const std::string go = tmp.path() + "/go";
  writeRuntime("echo 'waiting'\n"
               "i=0; until [ -e '" +
               go + "' ]; do i=$((i + 1)); [ $i -lt 1200 ] || exit 9; sleep 0.1; done\nexit 5\n");
  std::thread launcherRun([this] { EXPECT_EQ(run().status, 5); });
  ASSERT_TRUE(waitUntil([this] { return rawLog().find("waiting") != std::string::npos; }))
      << rawLog();
  Follower follower({"-f", logPath()});
  EXPECT_TRUE(follower.waitFor("1 session has not ended yet (still running, or its launcher was "
                               "killed): its row comes when it ends\n"))
      << follower.text();
  // The ended one's totals, not "1 of 2 sessions", which reads as a filter.
  EXPECT_NE(follower.text().find("total: 1 session ("), std::string::npos) << follower.text();
  launcher::testing::writeFile(go, "");
  EXPECT_TRUE(follower.waitFor("  status 5\n")) << follower.text();
  launcherRun.join();
  EXPECT_EQ(follower.interrupt(), 0);
}

TEST_F(FollowTest, ShowOfTheLastSessionFollowsEachNewerOne) {
  REQUIRE_PID_NAMESPACE();
  writeRuntime("echo 'first run'\nexit 0\n");
  ASSERT_EQ(run().status, 0);
  const std::string err = tmp.path() + "/follow.err";
  Follower follower({"show", "-1", "--follow", logPath()}, err);
  ASSERT_TRUE(follower.waitFor("first run\n")) << follower.text();
  ASSERT_TRUE(follower.waitFor("=== 会话结束 ===")) << follower.text();
  writeRuntime("echo 'second run'\nexit 0\n");
  ASSERT_EQ(run().status, 0);
  EXPECT_TRUE(follower.waitFor("second run\n")) << follower.text();
  EXPECT_TRUE(waitForFileText(err, "session 2 started: following it\n"))
      << launcher::testing::readFile(err);
  writeRuntime("echo 'third run'\nexit 0\n");
  ASSERT_EQ(run().status, 0);
  EXPECT_TRUE(follower.waitFor("third run\n")) << follower.text();
  EXPECT_EQ(follower.interrupt(), 0);
  // Each session's header once, in order.
  EXPECT_EQ(launcher::testing::countOf(follower.text(), "=== 启动时间: "), 3u) << follower.text();
}

TEST_F(FollowTest, ShowFollowsTheSessionsOfALogRenamedOverTheFollowedOne) {
  REQUIRE_PID_NAMESPACE();
  writeRuntime("echo 'old log'\nexit 0\n");
  ASSERT_EQ(run().status, 0);
  const std::string first = rawLog();
  writeRuntime("echo 'new log'\nexit 0\n");
  ASSERT_EQ(run().status, 0);
  const std::string second = rawLog().substr(first.size());
  const std::string next = tmp.path() + "/next.log";
  launcher::testing::writeFile(next, first);
  ASSERT_EQ(std::rename(next.c_str(), logPath().c_str()), 0);
  const std::string err = tmp.path() + "/follow.err";
  Follower follower({"show", "-1", "--follow", logPath()}, err);
  ASSERT_TRUE(follower.waitFor("old log\n")) << follower.text();
  ASSERT_TRUE(follower.waitFor("=== 会话结束 ===")) << follower.text();
  // Rotated: the new file's one session, from its header.
  launcher::testing::writeFile(next, second);
  ASSERT_EQ(std::rename(next.c_str(), logPath().c_str()), 0);
  EXPECT_TRUE(follower.waitFor("new log\n")) << follower.text();
  EXPECT_TRUE(waitForFileText(err, " was replaced: following its sessions from its start\n"))
      << launcher::testing::readFile(err);
  EXPECT_TRUE(waitForFileText(err, "session 1 started: following it\n"))
      << launcher::testing::readFile(err);
  EXPECT_EQ(follower.interrupt(), 0);
  EXPECT_EQ(launcher::testing::countOf(follower.text(), "=== 启动时间: "), 2u) << follower.text();
}

} // namespace FILE_LOCAL
} // namespace mivolog::testing
