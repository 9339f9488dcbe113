/*
 * Runs sweepBrowserProcesses against a process table held in memory, so the pids in these tests
 * stand for no real process. A test fills a FakeProcessTable and hands it to the fixture's
 * sweep(), which supplies a log file and a console file in a temporary folder and reads both back
 * afterwards. The test then compares the signals the table recorded, the log text and the console
 * text.
 */
#include "browser_sweep.h"

#include "log_file.h"
#include "session_log.h"
#include "test_support.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace launcher {
namespace FILE_LOCAL {

// An Error as `name` plays a process whose name cannot be read; `kill` is what sending it a signal
// returns, success when left out.
struct FakeProcess {
  pid_t pid;
  Result<std::string> name;
  Status kill = {};
};

class FakeProcessTable : public ProcessTable {
public:
  explicit FakeProcessTable(std::vector<FakeProcess> processes)
      : processes_(std::move(processes)) {}
  static FakeProcessTable unreadable() {
    FakeProcessTable table({});
    table.listFailure_ = true;
    return table;
  }

  Result<std::vector<pid_t>> listProcesses() override {
    if (listFailure_)
      return Error{"open /proc: No such file or directory"};
    std::vector<pid_t> pids;
    for (const FakeProcess& p : processes_)
      pids.push_back(p.pid);
    return pids;
  }
  Result<std::string> processName(pid_t pid) override { return find(pid).name; }
  Status sendSignal(pid_t pid, int signal) override {
    // Recorded before the result is looked up, so a signal that fails is counted as well.
    signals.emplace_back(pid, signal);
    return find(pid).kill;
  }

  std::vector<std::pair<pid_t, int>> signals;

private:
  const FakeProcess& find(pid_t pid) const {
    for (const FakeProcess& p : processes_)
      if (p.pid == pid)
        return p;
    // A sweep that asks about a pid the list does not hold ends in an exception instead of a
    // made-up answer.
    throw std::logic_error("unknown pid");
  }
  std::vector<FakeProcess> processes_;
  bool listFailure_ = false;
};

class BrowserSweepTest : public ::testing::Test {
protected:
  static constexpr pid_t kOwnPid = 500;

  void sweep(FakeProcessTable& table) {
    const std::string logPath = dir.path() + "/launcher.log";
    const std::string consolePath = dir.path() + "/console";
    SessionLog log(std::move(*openLogFile(logPath)), logPath);
    // O_TRUNC empties the console file, so a second sweep in one test sees only its own console
    // output.
    UniqueFd console(::open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    sweepBrowserProcesses(log, table, kOwnPid, console.get());
    // The log is still open here, so the sweep's notices must already have reached the file.
    logText = testing::readFile(logPath);
    consoleText = testing::readFile(consolePath);
  }

  testing::TempDir dir;
  std::string logText;
  std::string consoleText;
};

// Case, a missing or extra letter and a trailing space all rule a name out, which leaves pids 5
// and 11. Their two notices stand in the log with nothing between them.
TEST_F(BrowserSweepTest, KillsExactNameMatchesInListOrder) {
  FakeProcessTable table({
      {1, std::string("launchd")},
      {5, std::string("Mivo")},
      {7, std::string("mivo")},
      {9, std::string("Mivoo")},
      {10, std::string("Miv")},
      {11, std::string("Mivo")},
      {12, std::string("Mivo ")},
      {13, std::string("MIVO")},
  });
  sweep(table);
  EXPECT_EQ(table.signals, (std::vector<std::pair<pid_t, int>>{{5, SIGKILL}, {11, SIGKILL}}));
  EXPECT_EQ(logText, "进程 Mivo 已结束进程 Mivo 已结束");
  EXPECT_EQ(consoleText, "");
}

TEST_F(BrowserSweepTest, NothingToDo) {
  FakeProcessTable empty({});
  sweep(empty);
  EXPECT_EQ(logText, "");
  EXPECT_EQ(consoleText, "");

  FakeProcessTable noBrowser({{1, std::string("init")}, {2, std::string("node")}});
  sweep(noBrowser);
  EXPECT_TRUE(noBrowser.signals.empty());
  EXPECT_EQ(logText, "");
}

TEST_F(BrowserSweepTest, ListFailureSkipsTheSweep) {
  FakeProcessTable table = FakeProcessTable::unreadable();
  sweep(table);
  EXPECT_EQ(consoleText, "获取进程失败\n");
  EXPECT_EQ(logText, "");
}

// Two unreadable names give two console lines without the error's text, and pid 4 between them is
// still killed.
TEST_F(BrowserSweepTest, UnnamedProcessesAreSkipped) {
  FakeProcessTable table({
      {3, Error{"open /proc/3/comm: No such file or directory"}},
      {4, std::string("Mivo")},
      {6, Error{"gone"}},
  });
  sweep(table);
  EXPECT_EQ(consoleText, "获取进程名失败\n获取进程名失败\n");
  EXPECT_EQ(table.signals, (std::vector<std::pair<pid_t, int>>{{4, SIGKILL}}));
  EXPECT_EQ(logText, "进程 Mivo 已结束");
}

TEST_F(BrowserSweepTest, KillFailureIsReportedWithAStackAndTheSweepGoesOn) {
  FakeProcessTable table({
      {20, std::string("Mivo"), Error{"Operation not permitted", EPERM}},
      {21, std::string("Mivo")},
  });
  sweep(table);
  ASSERT_EQ(table.signals.size(), 2u);
  const std::string failure = "强制结束进程出错: Operation not permitted堆栈信息: ";
  // rfind with position 0 can match only at the start, so this asks whether the log begins with
  // the failure notice.
  ASSERT_EQ(logText.rfind(failure, 0), 0u) << logText;
  const std::string end = "进程 Mivo 已结束";
  // Strictly greater: something must stand between the two notices, and the unsigned subtractions
  // below cannot wrap.
  ASSERT_GT(logText.size(), failure.size() + end.size());
  EXPECT_EQ(logText.substr(logText.size() - end.size()), end);
  // The trace has frames, and no line feed closes the notice.
  const std::string trace =
      logText.substr(failure.size(), logText.size() - failure.size() - end.size());
  EXPECT_FALSE(trace.empty());
  EXPECT_NE(trace.back(), '\n');
}

// Pids 499 and 501 bear the same name as 500 and are killed, so it is the pid alone that spares
// the launcher.
TEST_F(BrowserSweepTest, OwnProcessIsNeverSignalled) {
  FakeProcessTable table({
      {kOwnPid - 1, std::string("Mivo")},
      {kOwnPid, std::string("Mivo")},
      {kOwnPid + 1, std::string("Mivo")},
  });
  sweep(table);
  EXPECT_EQ(table.signals,
            (std::vector<std::pair<pid_t, int>>{{kOwnPid - 1, SIGKILL}, {kOwnPid + 1, SIGKILL}}));
  EXPECT_EQ(logText, "进程 Mivo 已结束进程 Mivo 已结束");
}

} // namespace FILE_LOCAL
} // namespace launcher
