#!/usr/bin/env bash
# Builds the launcher, puts it into a copy of the sample bundle as
# Mivo.app/Contents/MacOS/Mivo with this machine's node as the runtime, runs
# it with HOME in build/demo/home, and shows the session it wrote.
#
# The launcher ends every run by killing (SIGKILL) every process named Mivo it
# can see. The demo therefore runs it in a PID namespace of its own, where it
# sees nothing else. Where no such namespace can be made (it needs root), the
# demo refuses to run while a process named Mivo is running on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '== %s\n' "$*"; }

# Runs a command with its output kept aside; shows that output only when the
# command fails.
quietly() {
  local output status=0
  output=$("$@" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    printf '%s\n' "$output" >&2
    printf 'demo: failed (status %d): %s\n' "$status" "$*" >&2
    exit "$status"
  fi
}

step "installing packages"
quietly tools/setup.sh cmake ninja-build g++ libgtest-dev nodejs util-linux

step "configuring"
quietly cmake --preset default

step "building (ninja progress shown)"
cmake --build --preset default --target launcher

demo="$PWD/build/demo"
rm -rf "$demo"
mkdir -p "$demo/home"
cp -R samples/bundle/Mivo.app "$demo/"
mkdir -p "$demo/Mivo.app/Contents/MacOS" "$demo/Mivo.app/Contents/Resources/nodejs"
cp build/bin/launcher "$demo/Mivo.app/Contents/MacOS/Mivo"
ln -s "$(command -v node)" "$demo/Mivo.app/Contents/Resources/nodejs/node"
launcher="$demo/Mivo.app/Contents/MacOS/Mivo"
log="$demo/home/Library/Logs/Mivo/launcher.log"

# Prints the pid of every process whose name is exactly Mivo.
browser_pids() {
  local comm name
  for comm in /proc/[0-9]*/comm; do
    name=$(cat "$comm" 2>/dev/null) || continue
    if [ "$name" = Mivo ]; then
      comm=${comm#/proc/}
      printf '%s\n' "${comm%/comm}"
    fi
  done
}

status=0
if unshare -p -f --mount-proc true 2>/dev/null; then
  step "running the launcher in its own PID namespace"
  # A shell is process 1 of the namespace and the launcher its child, so the
  # launcher gets signals as it does on a user's machine (process 1 of a
  # namespace ignores signals whose action is the default). The "exit" after
  # the launcher keeps the shell from replacing itself with it.
  HOME="$demo/home" unshare -p -f --mount-proc /bin/sh -c '"$0"; exit $?' "$launcher" ||
    status=$?
  namespace_note="The session below ran in a PID namespace of its own, as process 2 under a
small init: that is why the updater's PID in the log is so small, and why the
launcher's sweep of processes named Mivo could reach nothing outside the demo."
else
  running=$(browser_pids)
  if [ -n "$running" ]; then
    {
      echo "demo: not running the launcher: no PID namespace can be made here (that needs"
      echo "root), and processes named Mivo are running on this machine (pid" $running")."
      echo "Outside a namespace the launcher's last step kills (SIGKILL) every process"
      echo "named Mivo it can see, an open Mivo browser included. Quit Mivo, or run the"
      echo "demo as root, and try again."
    } >&2
    exit 1
  fi
  step "running the launcher on this machine, NOT in a PID namespace (none can be made: not root?)"
  echo "   no process named Mivo is running, so its sweep has nothing to end"
  HOME="$demo/home" "$launcher" || status=$?
  namespace_note="The session below ran directly on this machine, not in a PID namespace of its
own (none could be made: that needs root), so the updater's PID is an ordinary
one; no process named Mivo was running when it started."
fi

echo "launcher exit status: $status"
echo "session log: $log"
echo "$namespace_note"
echo "----"
cat "$log"
