// mivo-log against the ground truth: a few hundred launcher runs in random
// scenarios (statuses, signals, fatal stops, sweeps with failed kills,
// killed launchers and shutdowns, two launchers at once, either one's sweep
// ending the other, forged closing blocks), a year of one user's runs, and
// logs damaged afterwards, each run in a PID namespace of its own, several
// logs written side by side. What each session really did is known; see
// ground_truth_check.h for what mivo-log must say of it.
#include "ground_truth_check.h"
#include "ground_truth_scenarios.h"
#include "launcher_fixture.h"
#include "reader_test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace mivolog::testing {
namespace FILE_LOCAL {

using launcher::testing::linesOf;
using launcher::testing::ProcessResult;

int envNumber(const char* name, int fallback) {
  return std::getenv(name) != nullptr ? std::atoi(std::getenv(name)) : fallback;
}

unsigned seedOfRun() {
  const char* seedText = std::getenv("MIVO_LOG_SEED");
  return seedText != nullptr
             ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
             : static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
}

class GroundTruthTest : public launcher::testing::LauncherTest {
protected:
  // `workers` logs side by side, each of `runs` scenarios that `next` picks,
  // each run under the time zone `zoneOf` gives for its place in the log.
  std::vector<Workspace>
  writeLogs(int workers, int runs, unsigned seed,
            const std::function<Scenario(std::mt19937&, int, const Workspace&)>& next,
            const std::function<std::string(std::mt19937&, int)>& zoneOf) {
    ::chmod(tmp.path().c_str(), 0755); // a launcher run as nobody reaches its bundle
    std::vector<Workspace> spaces(static_cast<size_t>(workers));
    std::vector<std::string> errors(spaces.size());
    // Every bundle is laid out before any run starts: a run started while a
    // file of another bundle is open for writing would keep it open, and that
    // launcher or runtime could not be started ("Text file busy").
    for (size_t w = 0; w < spaces.size(); ++w)
      spaces[w] = makeWorkspace(tmp.path() + "/w" + std::to_string(w));
    std::vector<std::thread> threads;
    for (size_t w = 0; w < spaces.size(); ++w) {
      threads.emplace_back([&, w] {
        std::mt19937 random(seed + static_cast<unsigned>(w));
        for (int i = 0; i < runs && errors[w].empty(); ++i) {
          const Scenario scenario = next(random, i, spaces[w]);
          errors[w] = runScenario(spaces[w], scenario, zoneOf(random, i));
        }
      });
    }
    for (std::thread& thread : threads)
      thread.join();
    for (size_t w = 0; w < spaces.size(); ++w) {
      EXPECT_EQ(errors[w], "");
      const std::string log = launcher::testing::readFile(spaces[w].log);
      // The launchers wrote a session for each run.
      EXPECT_EQ(fieldsAfter(log, "=== 启动时间: ", " ===").size(), spaces[w].sessions.size())
          << log;
    }
    return spaces;
  }
};

const char* const kZones[] = {"UTC0", "CST-8", "EST5EDT,M3.2.0,M11.1.0", "NZST-12NZDT"};

TEST_F(GroundTruthTest, SessionsMarkedCertainAreWhatTheLauncherDid) {
  REQUIRE_PID_NAMESPACE();
  const unsigned seed = seedOfRun();
  SCOPED_TRACE("MIVO_LOG_SEED=" + std::to_string(seed));
  const std::vector<Workspace> spaces =
      writeLogs(3, envNumber("MIVO_LOG_RUNS", 60), seed, randomScenario,
                [](std::mt19937& random, int) { return std::string(kZones[random() % 4]); });
  ASSERT_FALSE(HasFailure());
  Tally tally;
  for (const Workspace& space : spaces)
    checkLog(space.log, space.sessions, tally);
  std::printf("%zu sessions, %zu uncertain (%zu could have been)\n", tally.sessions,
              tally.uncertain, tally.allowed);
}

TEST_F(GroundTruthTest, AYearOfOneUserIsReadWithFewDoubts) {
  REQUIRE_PID_NAMESPACE();
  const unsigned seed = seedOfRun();
  SCOPED_TRACE("MIVO_LOG_SEED=" + std::to_string(seed));
  // Summer and winter time by turns, and once a clock set back by hours.
  const int runs = envNumber("MIVO_LOG_YEAR_RUNS", 250);
  const std::vector<Workspace> spaces =
      writeLogs(1, runs, seed, yearScenario, [runs](std::mt19937&, int i) {
        if (i == runs / 2)
          return std::string("UTC+5");
        return std::string((i * 4 / std::max(runs, 1)) % 2 == 0 ? "CET-1" : "CEST-2");
      });
  ASSERT_FALSE(HasFailure());
  Tally tally;
  checkLog(spaces[0].log, spaces[0].sessions, tally);
  std::printf("a year's mix: %zu sessions, %zu in doubt (%.1f %%; %zu could have been)\n",
              tally.sessions, tally.uncertain,
              tally.sessions == 0 ? 0.0
                                  : 100.0 * static_cast<double>(tally.uncertain) /
                                        static_cast<double>(tally.sessions),
              tally.allowed);
}

TEST_F(GroundTruthTest, DamagedLogsAreReadWithTheirDamageNamed) {
  REQUIRE_PID_NAMESPACE();
  const unsigned seed = seedOfRun();
  SCOPED_TRACE("MIVO_LOG_SEED=" + std::to_string(seed));
  const std::vector<Workspace> spaces =
      writeLogs(2, envNumber("MIVO_LOG_RUNS", 40), seed, randomScenario,
                [](std::mt19937& random, int) { return std::string(kZones[random() % 4]); });
  ASSERT_FALSE(HasFailure());
  std::mt19937 random(seed);
  const std::string first = launcher::testing::readFile(spaces[0].log);
  const std::string second = launcher::testing::readFile(spaces[1].log);
  Tally tally;

  // CRLF line ends throughout: read as the log itself.
  std::string crlf;
  for (char c : first)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string crlfPath = tmp.path() + "/crlf.log";
  launcher::testing::writeFile(crlfPath, crlf);
  checkLog(crlfPath, spaces[0].sessions, tally);

  // Two logs joined: the second's sessions are not the first's rivals, or
  // rivals for reasons the truth allows.
  std::vector<TrueSession> joined = spaces[0].sessions;
  int doubtAfterKill = 0;
  for (size_t i = joined.size(); i-- > 0 && i + 4 >= joined.size();)
    if (joined[i].ended == "unfinished")
      doubtAfterKill = 4;
  for (TrueSession s : spaces[1].sessions) {
    if (doubtAfterKill-- > 0)
      s.allow("after-unfinished");
    joined.push_back(s);
  }
  if (doubtAfterKill > -4)
    for (size_t i = spaces[0].sessions.size(); i-- > 0 && i + 4 >= spaces[0].sessions.size();)
      joined[i].allow("silent-overlap");
  const std::string joinedPath = tmp.path() + "/joined.log";
  launcher::testing::writeFile(joinedPath, first + second);
  checkLog(joinedPath, joined, tally);
  const ProcessResult joinedRead = runReader({joinedPath});
  EXPECT_NE(joinedRead.err.find("looks like the start of another log joined onto this one"),
            std::string::npos)
      << joinedRead.err;

  // Flipped bytes in lines other than headers: the sessions around each are
  // damaged, and may be read as such.
  std::vector<TrueSession> flippedTruth = spaces[0].sessions;
  std::string flipped = first;
  std::vector<size_t> lineStarts;
  for (size_t at = 0; at < flipped.size(); at = flipped.find('\n', at) + 1) {
    lineStarts.push_back(at);
    if (flipped.find('\n', at) == std::string::npos)
      break;
  }
  for (int k = 0; k < 6; ++k) {
    const size_t line = random() % lineStarts.size();
    const size_t from = lineStarts[line];
    const size_t end = std::min(flipped.find('\n', from), flipped.size());
    if (end == from || flipped.compare(from, 4, "=== ") == 0)
      continue;
    const size_t at = from + random() % (end - from);
    const char changed = static_cast<char>(flipped[at] ^ (1 << (random() % 8)));
    if (changed == '\n' || changed == '\r')
      continue;
    flipped[at] = changed;
    // The session it falls in, and its neighbours, which may have been open.
    const std::string before = flipped.substr(0, at);
    size_t index = 0;
    for (size_t h = before.find("=== 启动时间: "); h != std::string::npos;
         h = before.find("=== 启动时间: ", h + 1))
      ++index;
    // Sessions still open there may take it for theirs: up to five back.
    // A session whose end it changed reads as unfinished, a rival of the
    // next sessions.
    for (size_t n = index >= 6 ? index - 6 : 0; n < std::min(index + 6, flippedTruth.size()); ++n) {
      if (n <= index) {
        flippedTruth[n].allow("damage");
        flippedTruth[n].allow("orphaned");
      }
      flippedTruth[n].allow("silent-overlap");
      flippedTruth[n].allow("after-unfinished");
    }
  }
  const std::string flippedPath = tmp.path() + "/flipped.log";
  launcher::testing::writeFile(flippedPath, flipped);
  checkLog(flippedPath, flippedTruth, tally);

  // Cut in the middle of a line of its last session.
  std::vector<TrueSession> cutTruth = spaces[0].sessions;
  const size_t lastHeader = first.rfind("=== 启动时间: ");
  const size_t cutAt = lastHeader + (first.size() - lastHeader) / 2;
  // What the last two did is not all in the log any more, and the cut line
  // may be any open session's: up to five back.
  for (size_t n = cutTruth.size() >= 6 ? cutTruth.size() - 6 : 0; n < cutTruth.size(); ++n) {
    cutTruth[n].cut = cutTruth[n].cut || n + 2 >= cutTruth.size();
    for (const char* why : {"damage", "orphaned"})
      cutTruth[n].allow(why);
  }
  const std::string cutPath = tmp.path() + "/cut.log";
  launcher::testing::writeFile(cutPath, first.substr(0, cutAt));
  checkLog(cutPath, cutTruth, tally);
  std::printf("damaged logs: %zu sessions, %zu uncertain (%zu could have been)\n", tally.sessions,
              tally.uncertain, tally.allowed);
}

} // namespace FILE_LOCAL
} // namespace mivolog::testing
