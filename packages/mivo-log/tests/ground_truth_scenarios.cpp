#include "ground_truth_scenarios.h"

#include "launcher_fixture.h"
#include "test_support.h"

#include <sys/stat.h>

namespace mivolog::testing {

using launcher::testing::makeDirectories;
using launcher::testing::pathExists;
using launcher::testing::runProcess;
using launcher::testing::writeFile;

namespace {

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// Shell for the run's namespace. waitFor: until the log has a line matching
// grep pattern $1; waitDir: until directory $1 exists; release: lets an
// updater waiting on the FIFO W/go go on; spawnMivo root|nobody: a browser
// stand-in (a copy of sleep called Mivo) run by that user, its pid added to
// $pids once it runs. Each waits a minute at most, then ends the run
// with status 97.
std::string helpers(const Workspace& space) {
  return "W=" + quoted(space.dir) + "; LOG=" + quoted(space.log) + "; L=" + quoted(space.launcher) +
         R"sh(
waitFor() {
  timeout 60 sh -c 'until grep -q "$1" "$2" 2>/dev/null; do sleep 0.01; done' w "$1" "$LOG" || exit 97
}
waitDir() { timeout 60 sh -c 'until [ -d "$1" ]; do sleep 0.01; done' w "$1" || exit 97; }
release() { timeout 60 sh -c 'echo >"$1"' r "$W/go" || exit 97; }
spawnMivo() {
  if [ "$1" = nobody ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$W/bin/Mivo" 1000 &
  else
    "$W/bin/Mivo" 1000 &
  fi
  p=$!; pids="$pids $p"; i=0
  until [ "$(cat /proc/$p/comm 2>/dev/null)" = Mivo ] && [ "$(stat -c %U /proc/$p)" = "$1" ]; do
    i=$((i + 1)); [ $i -lt 6000 ] || exit 97; sleep 0.01
  done
}
rm -rf "$W/first"; rm -f "$W/go"; mkfifo "$W/go"
)sh";
}

struct Output {
  std::string shell;
  long long stdoutLines = 0, stderrLines = 0;
};

// Up to `most` lines on each stream, in a random order, told apart by `tag`.
Output randomOutput(std::mt19937& random, const std::string& tag, int most) {
  Output out;
  const int lines = static_cast<int>(random() % static_cast<unsigned>(2 * most + 1));
  for (int i = 0; i < lines; ++i) {
    const bool toStderr = random() % 3 == 0;
    out.shell += "echo '" + tag + "-" + std::to_string(i) + (toStderr ? "' >&2\n" : "'\n");
    ++(toStderr ? out.stderrLines : out.stdoutLines);
  }
  return out;
}

int randomStatus(std::mt19937& random) {
  return random() % 2 == 0 ? 0 : static_cast<int>(random() % 256);
}

TrueSession exited(const std::string& scenario, int status, const Output& a, const Output& b = {}) {
  TrueSession s{.ended = "exited", .status = status};
  s.stdoutLines = a.stdoutLines + b.stdoutLines;
  s.stderrLines = a.stderrLines + b.stderrLines;
  s.scenario = scenario;
  return s;
}

TrueSession fatal(const std::string& scenario, const std::string& message) {
  return TrueSession{.ended = "fatal", .fatalMessage = message, .scenario = scenario};
}

} // namespace

Workspace makeWorkspace(const std::string& dir) {
  Workspace space;
  space.dir = dir;
  const std::string contents = dir + "/Mivo.app/Contents";
  space.launcher = contents + "/MacOS/launcher";
  space.nodeExe = contents + "/Resources/nodejs/node";
  space.updaterScript = contents + "/Resources/updater/app.js";
  space.log = dir + "/home/Library/Logs/Mivo/launcher.log";
  makeDirectories(contents + "/MacOS");
  makeDirectories(contents + "/Resources/nodejs");
  makeDirectories(contents + "/Resources/updater");
  makeDirectories(dir + "/home/Library/Logs/Mivo");
  makeDirectories(dir + "/bin");
  launcher::testing::LauncherTest::installLauncher(space.launcher);
  writeFile(space.nodeExe,
            "#!/bin/sh\nif mkdir '" + dir + "/first' 2>/dev/null; then . '" + dir +
                "/a.sh'; else . '" + dir + "/b.sh'; fi\n",
            0755);
  writeFile(space.updaterScript, "// updater\n");
  writeFile(space.log, "");
  ::chmod(space.log.c_str(), 0666); // for a launcher run as nobody
  ::chmod(dir.c_str(), 0777);
  runProcess({"cp", "/bin/sleep", dir + "/bin/Mivo"}, {"PATH=/usr/bin:/bin"});
  space.canRunAsNobody = pathExists("/usr/bin/setpriv");
  return space;
}

Scenario randomScenario(std::mt19937& random, int id, const Workspace& space) {
  Scenario sc;
  // Appended rather than "s" + std::to_string(id): g++ 12 at -O3 warns
  // (-Wrestrict) about that operator+ in a false positive.
  std::string tag = "s";
  tag += std::to_string(id);
  const std::string ready = "waitFor '^\\[STDOUT\\] .*: " + tag + "-ready$'\n";
  const unsigned pick = random() % 100;
  const int statusA = randomStatus(random), statusB = randomStatus(random);
  const Output a = randomOutput(random, tag + "a", 3), b = randomOutput(random, tag + "b", 3);
  if (pick < 30) {
    sc.name = "exit";
    sc.firstUpdater = a.shell + "exit " + std::to_string(statusA) + "\n";
    sc.shell = "\"$L\"\n";
    sc.sessions = {exited(sc.name, statusA, a)};
  } else if (pick < 38) {
    sc.name = "signal";
    sc.firstUpdater = a.shell + "kill -KILL $$\n";
    sc.shell = "\"$L\"\n";
    sc.sessions = {exited(sc.name, 255, a)};
    sc.sessions[0].ended = "signal";
  } else if (pick < 44) {
    sc.name = "no runtime";
    sc.shell = "N=" + quoted(space.nodeExe) +
               "\nmv \"$N\" \"$W/node.off\"; \"$L\"; mv \"$W/node.off\" \"$N\"\n";
    sc.sessions = {fatal(sc.name, "Node.js可执行文件不存在: " + space.nodeExe)};
  } else if (pick < 50) {
    sc.name = "no script";
    sc.shell = "S=" + quoted(space.updaterScript) +
               "\nmv \"$S\" \"$W/app.off\"; \"$L\"; mv \"$W/app.off\" \"$S\"\n";
    sc.sessions = {fatal(sc.name, "更新器脚本不存在: " + space.updaterScript)};
  } else if (pick < 72) {
    // Browser stand-ins of root and of nobody; a launcher run as nobody may
    // not kill root's, and writes a stack trace for each of those.
    sc.name = "sweep";
    const bool asNobody = space.canRunAsNobody && random() % 3 != 0;
    const int count = 1 + static_cast<int>(random() % 4);
    TrueSession s = exited(sc.name, statusA, a);
    for (int i = 0; i < count; ++i) {
      const bool rootOwned = !asNobody || random() % 2 == 0;
      sc.shell += rootOwned ? "spawnMivo root\n" : "spawnMivo nobody\n";
      ++(asNobody && rootOwned ? s.sweepFailures : s.swept);
    }
    sc.firstUpdater = a.shell + "exit " + std::to_string(statusA) + "\n";
    sc.shell +=
        asNobody ? "setpriv --reuid=nobody --regid=nogroup --clear-groups \"$L\"\n" : "\"$L\"\n";
    sc.shell += "kill -KILL $pids 2>/dev/null; wait\n";
    sc.sessions = {s};
  } else if (pick < 80) {
    // Killed while its updater runs: nothing after that is its.
    sc.name = "killed launcher";
    sc.firstUpdater = a.shell + "echo " + tag + "-ready\nexec sleep 1000\n";
    sc.shell = "\"$L\" & l=$!\n" + ready + "kill -KILL $l; wait $l\n";
    // Its standard error goes nowhere: those lines might not all be in the
    // log when its launcher is killed.
    sc.firstUpdater = "exec 2>/dev/null\n" + sc.firstUpdater;
    TrueSession s{.ended = "unfinished", .mayBeUncertain = true, .scenario = sc.name};
    s.stdoutLines = a.stdoutLines + 1;
    sc.sessions = {s};
  } else {
    // Two launchers at once: the second runs from start to end while the
    // first's updater waits, having written (or not) its first lines.
    const Output more = randomOutput(random, tag + "c", 2);
    const std::string rest = "read x <" + quoted(space.dir + "/go") + "\n" + more.shell + "exit " +
                             std::to_string(statusA) + "\n";
    const unsigned kind = random() % 3;
    sc.secondUpdater = b.shell + "exit " + std::to_string(statusB) + "\n";
    if (kind == 0) {
      sc.name = "two at once";
      sc.firstUpdater = a.shell + "echo " + tag + "-ready\n" + rest;
      sc.shell = "\"$L\" & a=$!\n" + ready + "\"$L\"\nrelease; wait $a\n";
      sc.sessions = {exited(sc.name, statusA, a, more), exited(sc.name, statusB, b)};
      sc.sessions[0].stdoutLines += 1;
    } else if (kind == 1) {
      sc.name = "two at once, the first silent";
      sc.firstUpdater = rest;
      // Its updater runs, so its header is in the log.
      sc.shell = "\"$L\" & a=$!\nwaitDir \"$W/first\"\n\"$L\"\nrelease; wait $a\n";
      sc.sessions = {exited(sc.name, statusA, more), exited(sc.name, statusB, b)};
    } else {
      sc.name = "a fatal stop during a run";
      sc.firstUpdater = a.shell + "echo " + tag + "-ready\n" + rest;
      sc.shell = "S=" + quoted(space.updaterScript) + "\n\"$L\" & a=$!\n" + ready +
                 "mv \"$S\" \"$W/app.off\"; \"$L\"; mv \"$W/app.off\" \"$S\"\nrelease; wait $a\n";
      sc.sessions = {exited(sc.name, statusA, a, more),
                     fatal(sc.name, "更新器脚本不存在: " + space.updaterScript)};
      sc.sessions[0].stdoutLines += 1;
    }
    if (kind != 2)
      for (TrueSession& s : sc.sessions)
        s.mayBeUncertain = true;
  }
  return sc;
}

std::string runScenario(Workspace& space, const Scenario& scenario, const std::string& tz) {
  writeFile(space.dir + "/a.sh", scenario.firstUpdater);
  writeFile(space.dir + "/b.sh", scenario.secondUpdater);
  std::vector<std::string> argv = {"unshare",
                                   "-p",
                                   "-f",
                                   "--mount-proc",
                                   "/bin/sh",
                                   "-c",
                                   helpers(space) + scenario.shell + "exit 0\n"};
  const launcher::testing::ProcessResult result = runProcess(
      argv, {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + space.dir + "/home", "TZ=" + tz});
  if (result.status != 0)
    return "scenario '" + scenario.name + "' failed (status " + std::to_string(result.status) +
           "): " + result.err + "\nshell:\n" + scenario.shell + "\nlog:\n" +
           launcher::testing::readFile(space.log);
  for (TrueSession s : scenario.sessions) {
    if (space.doubtAfterKill > 0) {
      s.mayBeUncertain = true;
      --space.doubtAfterKill;
    }
    // A killed session can be taken for the next four sessions' rival.
    if (s.ended == "unfinished")
      space.doubtAfterKill = 4;
    space.sessions.push_back(s);
  }
  return {};
}

} // namespace mivolog::testing
