// The workspaces the ground-truth scenarios run in, and a scenario's run in
// a PID namespace of its own.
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
  space.mivoLauncher = contents + "/MacOS/Mivo";
  launcher::testing::LauncherTest::installLauncher(space.mivoLauncher);
  // A second bundle of the same files: its launcher, another file than the
  // first's, is not spared by the first's sweep, nor the first by its.
  const std::string other = dir + "/Other.app/Contents";
  makeDirectories(other + "/MacOS");
  makeDirectories(other + "/Resources/nodejs");
  makeDirectories(other + "/Resources/updater");
  space.otherMivoLauncher = other + "/MacOS/Mivo";
  launcher::testing::LauncherTest::installLauncher(space.otherMivoLauncher);
  const std::string runtime = "#!/bin/sh\nif mkdir '" + dir + "/first' 2>/dev/null; then . '" +
                              dir + "/a.sh'; else . '" + dir + "/b.sh'; fi\n";
  for (const std::string& resources : {contents + "/Resources", other + "/Resources"}) {
    writeFile(resources + "/nodejs/node", runtime, 0755);
    writeFile(resources + "/updater/app.js", "// updater\n");
  }
  writeFile(space.log, "");
  ::chmod(space.log.c_str(), 0666); // for a launcher run as nobody
  ::chmod(dir.c_str(), 0777);
  runProcess({"cp", "/bin/sleep", dir + "/bin/Mivo"}, {"PATH=/usr/bin:/bin"});
  space.canRunAsNobody = pathExists("/usr/bin/setpriv");
  return space;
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
      s.allow("after-unfinished");
      --space.doubtAfterKill;
    }
    // An unfinished session can be taken for the next four sessions' rival.
    if (s.ended == "unfinished") {
      space.doubtAfterKill = 4;
      s.allow("silent-overlap");
    }
    space.sessions.push_back(s);
  }
  return {};
}

} // namespace mivolog::testing
