// Reports opened in a real browser, headless Chromium: the sample log's, a
// log of random launcher runs whose sessions are known, and a hostile
// log's. The page must load with nothing fetched and no console message,
// show every session, and run nothing that a log holds. Skipped, with the
// reason, when no browser can start.
#include "ground_truth_scenarios.h"
#include "hand_made_log.h"
#include "launcher_fixture.h"
#include "reader_test_support.h"

#include <cstdlib>
#include <sys/stat.h>

namespace mivolog::testing {
namespace FILE_LOCAL {

using launcher::testing::ProcessResult;
using launcher::testing::readFile;
using launcher::testing::writeFile;

constexpr int kBrowserCannotStart = 77; // tools/report_browser.py's status

class ReportBrowserTest : public launcher::testing::LauncherTest {
protected:
  // The session numbers that --failed chooses, "3,6,7".
  static std::string failedNumbers(const std::string& log) {
    std::string numbers;
    for (const std::string& object : linesOf(runReader({"--failed", "--json", log}).out)) {
      const size_t at = object.find("\"session\":") + 10;
      numbers += (numbers.empty() ? "" : ",") + object.substr(at, object.find(',', at) - at);
    }
    return numbers;
  }

  // Writes the report of `log` and checks it in the browser: `sessions`
  // marks and rows, every failed session in the table, and with `hostile`,
  // nothing of the log's texts read as markup. Keeps the screenshot beside
  // the report.
  void checkInBrowser(const std::string& log, size_t sessions, bool hostile) {
    const std::string page = tmp.path() + "/report.html";
    const ProcessResult report = runReader({"report", log});
    ASSERT_EQ(report.status, 0) << report.err;
    writeFile(page, report.out);
    std::vector<std::string> command = {
        "python3",  REPORT_BROWSER,     "--sessions",   std::to_string(sessions),
        "--failed", failedNumbers(log), "--screenshot", tmp.path() + "/report.png",
        page};
    if (hostile)
      command.insert(command.begin() + 2, "--hostile");
    // The PATH python3 is found by here: an interpreter finds its own
    // library by looking for its name on the PATH it is given, and another
    // python3 earlier on that PATH would lend it a library not its own.
    const char* path = std::getenv("PATH");
    std::vector<std::string> environment = {
        std::string("PATH=") + (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin"),
        "HOME=" + tmp.path()};
    if (const char* browser = std::getenv("MIVO_CHROMIUM"))
      environment.push_back(std::string("MIVO_CHROMIUM=") + browser);
    const ProcessResult checked = launcher::testing::runProcess(command, environment);
    if (checked.status == kBrowserCannotStart)
      GTEST_SKIP() << checked.err;
    EXPECT_EQ(checked.status, 0) << checked.err << checked.out;
    struct stat png {};
    EXPECT_EQ(::stat((tmp.path() + "/report.png").c_str(), &png), 0);
    EXPECT_GT(png.st_size, 1000);
  }
};

TEST_F(ReportBrowserTest, TheSampleLogsReport) {
  checkInBrowser(SAMPLE_LOG, 30, false);
}

TEST_F(ReportBrowserTest, ARealisticLogsReport) {
  REQUIRE_PID_NAMESPACE();
  ::chmod(tmp.path().c_str(), 0755); // a launcher run as nobody reaches its bundle
  Workspace space = makeWorkspace(tmp.path() + "/w");
  std::mt19937 random(20260301);
  const char* const zones[] = {"UTC0", "CST-8", "EST5EDT,M3.2.0,M11.1.0"};
  for (int i = 0; i < 16; ++i) {
    const Scenario scenario = randomScenario(random, i, space);
    ASSERT_EQ(runScenario(space, scenario, zones[i % 3]), "") << scenario.name;
  }
  ASSERT_GE(space.sessions.size(), 16u);
  checkInBrowser(space.log, space.sessions.size(), false);
}

TEST_F(ReportBrowserTest, AHostileLogsReportRunsNothingOfIt) {
  const std::string start = "2026-03-01T09:00:00+08:00";
  std::string output;
  for (const std::string text :
       {"<script>document.title='owned'</script>", "</textarea></pre></td></table><b id=x>b</b>",
        "\"><img src=x onerror=alert(1)>", "<svg onload=alert(3)><a href=http://127.0.0.1:9/>",
        "<style>body{background:url(http://127.0.0.1:9/x)}</style>", "\x1b[2J\x07"})
    output += fillFormat(logformat::kStdoutRecord, {start, text}) +
              fillFormat(logformat::kStderrRecord, {start, text});
  const std::string log = tmp.path() + "/hostile.log";
  writeFile(log, completeSession(start, output, 5) + completeSession(start, "", 0));
  checkInBrowser(log, 2, true);
}

} // namespace FILE_LOCAL
} // namespace mivolog::testing
