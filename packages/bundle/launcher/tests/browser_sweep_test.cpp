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

constexpr pid_t kOwnPid = 500;

struct FakeProcess {
  pid_t pid;
  Result<std::string> name;
  Status kill = {};
  Result<FileIdentity> file = Error{"stat /proc/N/exe: Permission denied", EACCES};
  bool zombie = false;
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
  bool isZombie(pid_t pid) override { return find(pid).zombie; }
  Result<FileIdentity> executableIdentity(pid_t pid) override {
    return pid == kOwnPid ? ownFile : find(pid).file;
  }
  Status sendSignal(pid_t pid, int signal) override {
    signals.emplace_back(pid, signal);
    return find(pid).kill;
  }

  std::vector<std::pair<pid_t, int>> signals;
  Result<FileIdentity> ownFile = FileIdentity{1, 42};

private:
  const FakeProcess& find(pid_t pid) const {
    for (const FakeProcess& p : processes_)
      if (p.pid == pid)
        return p;
    throw std::logic_error("unknown pid");
  }
  std::vector<FakeProcess> processes_;
  bool listFailure_ = false;
};

class BrowserSweepTest : public ::testing::Test {
protected:
  void sweep(FakeProcessTable& table) {
    const std::string logPath = dir.path() + "/launcher.log";
    const std::string consolePath = dir.path() + "/console";
    SessionLog log(std::move(*openLogFile(logPath)), logPath);
    UniqueFd console(::open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    sweepBrowserProcesses(log, table, kOwnPid, console.get());
    logText = testing::readFile(logPath);
    consoleText = testing::readFile(consolePath);
  }

  testing::TempDir dir;
  std::string logText;
  std::string consoleText;
};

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
  ASSERT_EQ(logText.rfind(failure, 0), 0u) << logText;
  const std::string end = "进程 Mivo 已结束";
  ASSERT_GT(logText.size(), failure.size() + end.size());
  EXPECT_EQ(logText.substr(logText.size() - end.size()), end);
  // The trace has frames, and no line feed closes the notice.
  const std::string trace =
      logText.substr(failure.size(), logText.size() - failure.size() - end.size());
  EXPECT_FALSE(trace.empty());
  EXPECT_NE(trace.back(), '\n');
}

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

// Another run of the launcher's own file (device and inode both) is spared;
// a browser, a copy of the launcher and any process whose file cannot be told
// are ended.
TEST_F(BrowserSweepTest, ProcessesOfTheOwnExecutableFileAreSpared) {
  const FileIdentity own{1, 42};
  struct Case {
    const char* what;
    Result<FileIdentity> ownFile;
    std::vector<pid_t> killed;
  };
  const Case cases[] = {
      {"own file known", own, {11, 12, 13}},
      {"own file unknown",
       Error{"stat /proc/500/exe: No such file or directory", ENOENT},
       {10, 11, 12, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProcessTable table({
        {10, std::string("Mivo"), {}, own},                 // a nested launcher
        {11, std::string("Mivo"), {}, FileIdentity{2, 42}}, // same inode, other device
        {12, std::string("Mivo"), {}, FileIdentity{1, 43}}, // a copy beside it
        {13, std::string("Mivo")},                          // file not told
        {14, std::string("node"), {}, own},                 // not named Mivo at all
    });
    table.ownFile = c.ownFile;
    const std::string before = logText; // the log is one file for every case
    sweep(table);
    std::vector<std::pair<pid_t, int>> expected;
    for (pid_t pid : c.killed)
      expected.emplace_back(pid, SIGKILL);
    EXPECT_EQ(table.signals, expected);
    EXPECT_EQ(testing::countOf(logText.substr(before.size()), "进程 Mivo 已结束"), c.killed.size());
  }
}

// A zombie named Mivo runs no more: it is not signalled and gets no notice.
TEST_F(BrowserSweepTest, ZombiesAreNotSignalled) {
  FakeProcessTable table({
      {30, std::string("Mivo"), {}, Error{"gone"}, true},
      {31, std::string("Mivo")},
  });
  sweep(table);
  EXPECT_EQ(table.signals, (std::vector<std::pair<pid_t, int>>{{31, SIGKILL}}));
  EXPECT_EQ(logText, "进程 Mivo 已结束");
  EXPECT_EQ(consoleText, "");
}

} // namespace FILE_LOCAL
} // namespace launcher
