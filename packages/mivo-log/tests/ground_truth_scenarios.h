// Random runs of the launcher whose sessions are known: what each scenario
// makes the updater, the browser stand-ins and the launchers do, as shell
// for a run in a PID namespace of its own, and what every session it
// writes to the log really did.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mivolog::testing {

/// What one session really did, as mivo-log's JSON should say.
struct TrueSession {
  std::string ended; ///< "exited", "signal", "fatal", "unfinished"
  int status = -1;   ///< -1: null
  long long stdoutLines = 0, stderrLines = 0, swept = 0, sweepFailures = 0;
  std::string fatalMessage{}; ///< empty: null
  /// The log leaves room for doubt: it ran beside another launcher, or next
  /// to one that was killed.
  bool mayBeUncertain = false;
  std::string scenario{}; ///< for messages
  bool failed() const { return ended != "exited" || status != 0 || sweepFailures > 0; }
};

/// One worker's bundle, home and log, and the sessions written so far.
struct Workspace {
  std::string dir; ///< W: bundle at W/Mivo.app, home at W/home, stand-ins in W/bin
  std::string launcher, nodeExe, updaterScript, log;
  bool canRunAsNobody = false;
  std::vector<TrueSession> sessions;
  /// Sessions after a killed one that may still be read as its rivals.
  int doubtAfterKill = 0;
};

/// Lays out `dir` as a workspace: a copy of the launcher, a runtime that
/// runs W/a.sh for the first launcher of a run and W/b.sh for a second, the
/// log made writable for a launcher running as nobody.
Workspace makeWorkspace(const std::string& dir);

/// One scenario: the updater scripts and the shell that runs it.
struct Scenario {
  std::string name;
  std::string firstUpdater, secondUpdater; ///< bodies of a.sh and b.sh
  std::string shell;                       ///< run by /bin/sh in the namespace
  std::vector<TrueSession> sessions;       ///< in the order of their headers
};

/// A random scenario, numbered `id` (unique in its log), for `space`.
Scenario randomScenario(std::mt19937& random, int id, const Workspace& space);

/// Runs `scenario` in a PID namespace of its own, under time zone `tz`, and
/// adds its sessions to `space`; returns an error text, empty on success.
std::string runScenario(Workspace& space, const Scenario& scenario, const std::string& tz);

} // namespace mivolog::testing
