// mivo-log against the ground truth: a few hundred launcher runs in random
// scenarios (statuses, signals, fatal stops, sweeps with failed kills,
// killed launchers, two launchers at once), each run in a PID namespace of
// its own, several logs written side by side. What each session really did
// is known; mivo-log's JSON must say exactly that for every session it
// calls certain, and may call a session uncertain only where the log leaves
// room for doubt.
#include "ground_truth_scenarios.h"
#include "launcher_fixture.h"
#include "reader_test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace mivolog::testing {
namespace FILE_LOCAL {

using launcher::testing::linesOf;
using launcher::testing::ProcessResult;

// The value of "key" in one of mivo-log's JSON objects, as written: a
// string without its quotes (escapes kept), or a number, true, false, null.
std::string field(const std::string& object, const std::string& key) {
  const std::string head = "\"" + key + "\":";
  const size_t at = object.find(head);
  if (at == std::string::npos)
    return "<missing>";
  size_t from = at + head.size();
  if (object[from] == '"') {
    size_t end = from + 1;
    while (end < object.size() && object[end] != '"')
      end += object[end] == '\\' ? 2 : 1;
    return object.substr(from + 1, end - from - 1);
  }
  return object.substr(from, object.find_first_of(",}", from) - from);
}

// What differs between session `number`'s object and the truth; empty
// when nothing does.
std::string differences(const std::string& object, const TrueSession& truth) {
  std::string out;
  auto check = [&](const std::string& key, const std::string& expected) {
    const std::string got = field(object, key);
    if (got != expected)
      out += " " + key + ": " + got + " (really " + expected + ")";
  };
  check("ended", truth.ended);
  check("status", truth.status < 0 ? "null" : std::to_string(truth.status));
  check("stdout_lines", std::to_string(truth.stdoutLines));
  check("stderr_lines", std::to_string(truth.stderrLines));
  check("error_records", "0");
  check("swept", std::to_string(truth.swept));
  check("sweep_failures", std::to_string(truth.sweepFailures));
  if (truth.ended == "fatal")
    check("fatal_message", truth.fatalMessage);
  else
    check("fatal_message", "null");
  return out;
}

class GroundTruthTest : public launcher::testing::LauncherTest {};

TEST_F(GroundTruthTest, SessionsMarkedCertainAreWhatTheLauncherDid) {
  REQUIRE_PID_NAMESPACE();
  constexpr int kWorkers = 3;
  const int kScenariosPerWorker =
      std::getenv("MIVO_LOG_RUNS") ? std::atoi(std::getenv("MIVO_LOG_RUNS")) : 60;
  const char* seedText = std::getenv("MIVO_LOG_SEED");
  const unsigned seed =
      seedText != nullptr
          ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
          : static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  SCOPED_TRACE("MIVO_LOG_SEED=" + std::to_string(seed));
  ::chmod(tmp.path().c_str(), 0755); // a launcher run as nobody reaches its bundle

  const char* const zones[] = {"UTC0", "CST-8", "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT"};
  std::vector<Workspace> spaces(kWorkers);
  std::vector<std::string> errors(kWorkers);
  std::vector<std::thread> workers;
  // Every bundle is laid out before any run starts: a run started while a
  // file of another bundle is open for writing would keep it open, and that
  // launcher or runtime could not be started ("Text file busy").
  for (int w = 0; w < kWorkers; ++w)
    spaces[w] = makeWorkspace(tmp.path() + "/w" + std::to_string(w));
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      std::mt19937 random(seed + static_cast<unsigned>(w));
      for (int i = 0; i < kScenariosPerWorker && errors[w].empty(); ++i) {
        const Scenario scenario = randomScenario(random, i, spaces[w]);
        errors[w] = runScenario(spaces[w], scenario, zones[random() % 4]);
      }
    });
  }
  for (std::thread& worker : workers)
    worker.join();

  size_t sessions = 0, uncertain = 0, allowed = 0;
  for (int w = 0; w < kWorkers; ++w) {
    const Workspace& space = spaces[w];
    ASSERT_EQ(errors[w], "");
    const std::string log = launcher::testing::readFile(space.log);
    // The launchers wrote a session for each run, then mivo-log read them all.
    const std::vector<std::string> starts = fieldsAfter(log, "=== 启动时间: ", " ===");
    ASSERT_EQ(starts.size(), space.sessions.size()) << log;
    const ProcessResult json = runReader({"--json", space.log});
    EXPECT_EQ(json.status, 0) << json.err;
    const std::vector<std::string> objects = linesOf(json.out);
    // MIVO_LOG_KEEP=FILE keeps a log that mivo-log miscounts, to read it again.
    if (std::getenv("MIVO_LOG_KEEP") != nullptr && objects.size() != starts.size())
      launcher::testing::writeFile(std::getenv("MIVO_LOG_KEEP"), log);
    ASSERT_EQ(objects.size(), space.sessions.size()) << log;
    const std::string failed = runReader({"--failed", "--json", space.log}).out;
    for (size_t i = 0; i < objects.size(); ++i) {
      const TrueSession& truth = space.sessions[i];
      const std::string& object = objects[i];
      const std::string where =
          space.log + ", session " + std::to_string(i + 1) + " (" + truth.scenario + "): " + object;
      EXPECT_EQ(field(object, "session"), std::to_string(i + 1)) << where;
      EXPECT_EQ(field(object, "start"), starts[i]) << where;
      const bool certain = field(object, "certain") == "true";
      ++sessions;
      uncertain += certain ? 0 : 1;
      allowed += truth.mayBeUncertain ? 1 : 0;
      if (certain)
        EXPECT_EQ(differences(object, truth), "") << where;
      else
        EXPECT_TRUE(truth.mayBeUncertain) << "uncertain without cause: " << where;
      // --failed takes every session that failed, and no certain one that
      // did not.
      const bool chosen =
          failed.find("{\"session\":" + std::to_string(i + 1) + ",") != std::string::npos;
      if (truth.failed()) {
        EXPECT_TRUE(chosen) << "--failed left out " << where;
      } else if (certain) {
        EXPECT_FALSE(chosen) << "--failed took " << where;
      }
    }
  }
  std::printf("%zu sessions, %zu uncertain (%zu could have been)\n", sessions, uncertain, allowed);
}

} // namespace FILE_LOCAL
} // namespace mivolog::testing
