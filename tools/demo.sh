#!/usr/bin/env bash
#   tools/demo.sh [--fresh] [--slow [SECONDS]] [--exit N | --signal NAME | --long-line [STREAM]
#                 | --stderr-lines N | --kill-launcher | --no-runtime]
#
# Builds the launcher (and mivo-log), puts it into a copy of the sample bundle
# (build/demo/Mivo.app) as Mivo.app/Contents/MacOS/Mivo with node 22 from
# tools/node-runtimes.sh as the runtime (this machine's node 20 refuses the
# options the launcher gives node), runs it with HOME in build/demo/home, and shows the
# session it wrote. Prints a line for each step ("== installing packages",
# "== configuring", "== building (ninja progress shown)", "== running the
# launcher in its own PID namespace"), then the launcher's exit status, where
# the log is and the session. The output of the package installer and of
# CMake's configure step is shown only when they fail.
#
# The log is kept across runs: each run appends a session to
# build/demo/home/Library/Logs/Mivo/launcher.log, so a few runs with the
# options below make a log worth reading with build/bin/mivo-log.
#
# Options (at most one failure, the ones from --exit on):
#   --fresh         start a new log (the old one is removed first)
#   --slow [SECONDS]  the updater prints a line of progress every half second
#                   for SECONDS (default 30, at most 3600) before its last
#                   lines, so that the session can be watched as it is
#                   written, from another terminal, with
#                   build/bin/mivo-log show -1 --follow LOG (the demo prints
#                   the command); combines with any failure below
#   --exit N        the updater exits with status N (0 to 255)
#   --signal NAME   the updater is killed by signal NAME (TERM, SIGSEGV, 9, ...)
#   --long-line [STREAM]  the updater prints a line of 70,000 bytes on STREAM
#                   (stdout, the default, or stderr), longer than the 65,535
#                   the launcher takes: that stream's relay stops there
#   --stderr-lines N  the updater prints N more warnings (1 to 100000) on
#                   standard error
#   --kill-launcher the updater kills (SIGKILL) the launcher midway: the
#                   session is left unfinished, with no closing block
#   --no-runtime    the bundle has no nodejs/node: the launcher stops (status 1)
#   -h, --help      print this and exit
# The failure is handed to the sample updater in a file beside it in the demo's
# bundle, build/demo/Mivo.app/Contents/Resources/updater/failure.json (the
# launcher passes the updater only a short allowlist of environment variables).
# Environment: none read (HOME is set for the launcher).
#
# The launcher ends every run by killing (SIGKILL) every process named Mivo it
# can see. The demo therefore runs it in a PID namespace of its own, where it
# sees nothing else. Where no such namespace can be made (it needs root), the
# demo refuses to run while a process named Mivo is running on this machine.
#
# The demo's exit status is the launcher's: 0 when the launcher ran to its end
# with status 0; otherwise the launcher's status, with a line on standard error
# that says what it means (killed by a signal, a fatal stop, the updater's
# status). So a failure asked for ends the demo with that failure's status.
# Only when the namespace's init is killed from outside is the launcher's
# status lost; the demo then exits with unshare's (or 1).
set -euo pipefail
cd "$(dirname "$0")/.."

# Refuses the command line with one line on standard error, status 2.
refuse() {
  echo "tools/demo.sh: $*; tools/demo.sh --help says what it takes" >&2
  exit 2
}

fresh=0
failure=
asked=
slowSeconds=0
while [ $# -gt 0 ]; do
  case $1 in
  -h | --help)
    sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p;}' "$0"
    exit 0
    ;;
  --fresh) fresh=1 ;;
  --slow)
    slowSeconds=30
    if [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]]; then
      [ "$((10#$2))" -ge 1 ] && [ "$((10#$2))" -le 3600 ] || refuse "--slow takes 1 to 3600 seconds, not $2"
      slowSeconds=$((10#$2))
      shift
    fi
    ;;
  --exit | --signal | --long-line | --stderr-lines | --kill-launcher | --no-runtime)
    [ -z "$asked" ] || refuse "one failure at a time: $asked and $1"
    asked=$1
    case $1 in
    --exit)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] && [ "$((10#$2))" -le 255 ] ||
        refuse "--exit needs a status from 0 to 255"
      failure="\"exit\": $((10#$2))"
      asked="--exit $2"
      shift
      ;;
    --signal)
      [ $# -ge 2 ] || refuse "--signal needs a signal's name or number"
      # kill -l turns a number into a name and checks a name.
      name=${2^^}
      name=${name#SIG}
      if [[ "$name" =~ ^[0-9]+$ ]]; then
        name=$(kill -l "$name" 2>/dev/null) || name=
      fi
      kill -l "$name" >/dev/null 2>&1 && [ -n "$name" ] && [ "$name" != EXIT ] ||
        refuse "no signal '$2'"
      failure="\"signal\": \"SIG${name#SIG}\""
      asked="--signal $2"
      shift
      ;;
    --long-line)
      stream=stdout
      if [ $# -ge 2 ] && { [ "$2" = stdout ] || [ "$2" = stderr ]; }; then
        stream=$2
        asked="--long-line $2"
        shift
      fi
      failure="\"longLine\": \"$stream\""
      ;;
    --stderr-lines)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] && [ "$((10#$2))" -ge 1 ] && [ "$((10#$2))" -le 100000 ] ||
        refuse "--stderr-lines needs a count from 1 to 100000"
      failure="\"stderrLines\": $((10#$2))"
      asked="--stderr-lines $2"
      shift
      ;;
    --kill-launcher) failure='"killLauncher": true' ;;
    --no-runtime) ;;
    esac
    ;;
  *) refuse "unknown argument '$1'" ;;
  esac
  shift
done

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
cmake --build --preset default --target launcher mivo-log

# The runtime the demo's bundle runs the updater with: node 22, pinned and
# cached by tools/node-runtimes.sh.
demoRuntime() {
  tools/node-runtimes.sh | sed -n 1p
}

demo="$PWD/build/demo"
log="$demo/home/Library/Logs/Mivo/launcher.log"
[ "$fresh" -eq 0 ] || rm -rf "$demo/home"
# The bundle is made anew each run; the home, and the log in it, are kept.
rm -rf "$demo/Mivo.app" "$demo/launcher-status"
mkdir -p "$demo/home"
cp -R samples/bundle/Mivo.app "$demo/"
mkdir -p "$demo/Mivo.app/Contents/MacOS" "$demo/Mivo.app/Contents/Resources/nodejs"
cp build/bin/launcher "$demo/Mivo.app/Contents/MacOS/Mivo"
[ "$asked" = --no-runtime ] ||
  ln -s "$(demoRuntime)" "$demo/Mivo.app/Contents/Resources/nodejs/node"
# The sample updater's instructions: the failure asked for and the slow lines,
# members of one JSON object.
members=$failure
[ "$slowSeconds" -eq 0 ] || members="${members:+$members, }\"slowLines\": $((slowSeconds * 2))"
[ -z "$members" ] ||
  printf '{%s}\n' "$members" >"$demo/Mivo.app/Contents/Resources/updater/failure.json"
launcher="$demo/Mivo.app/Contents/MacOS/Mivo"

# Prints the pid of every process whose name is exactly Mivo.
browser_pids() {
  local comm name
  if [ ! -d /proc/self ]; then # a Mac: no /proc
    pgrep -x Mivo || true
    return
  fi
  for comm in /proc/[0-9]*/comm; do
    name=$(cat "$comm" 2>/dev/null) || continue
    if [ "$name" = Mivo ]; then
      comm=${comm#/proc/}
      printf '%s\n' "${comm%/comm}"
    fi
  done
}

# What the log held before this run: the session this run writes is what
# comes after it.
logged_before=0
[ -f "$log" ] && logged_before=$(wc -c <"$log")

# With --slow: how to watch this run's session as the launcher writes it.
watchHint() {
  [ "$slowSeconds" -gt 0 ] || return 0
  echo "   the updater prints a line every half second for $slowSeconds s: watch its session as it is"
  echo "   written, from another terminal: build/bin/mivo-log show -1 --follow $log"
}

status=0
init_killed=0
if unshare -p -f --mount-proc true 2>/dev/null; then
  step "running the launcher in its own PID namespace"
  watchHint
  # A shell is process 1 of the namespace and the launcher its child, so the
  # launcher gets signals as it does on a user's machine (process 1 of a
  # namespace ignores signals whose action is the default). The commands
  # after the launcher keep the shell from replacing itself with it, and hand
  # its status on (its exit status, or 128 + the signal's number when a signal
  # killed it): as the shell's exit status, which unshare exits with, and in a
  # file. The file is what counts: when the shell itself is killed (SIGKILL
  # from outside the namespace, which takes the launcher with it), unshare's
  # own status says little (util-linux 2.38 exits with 1 then).
  launcher_status="$demo/launcher-status"
  unshare_status=0
  HOME="$demo/home" unshare -p -f --mount-proc /bin/sh -c \
    '"$0"; status=$?; echo "$status" >"$1"; exit "$status"' "$launcher" "$launcher_status" ||
    unshare_status=$?
  if [ -s "$launcher_status" ]; then
    status=$(cat "$launcher_status")
  else
    init_killed=1
    status=$((unshare_status == 0 ? 1 : unshare_status))
  fi
  namespace_note="The session below ran in a PID namespace of its own, as process 2 under a
small init: that is why the updater's PID in the log is so small"
  sweep_note=", and why the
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
  watchHint
  HOME="$demo/home" "$launcher" || status=$?
  namespace_note="The session below ran directly on this machine, not in a PID namespace of its
own (none could be made: that needs root), so the updater's PID is an ordinary
one"
  sweep_note="; no process named Mivo was running when it started."
fi

# Says in words what the launcher's status means. The launcher hands on the
# updater's exit status (255 when a signal ended the updater) and exits with 1
# when it cannot go on; a shell reports a launcher killed by signal N as
# 128 + N. These numbers overlap, and the log tells them apart: a launcher
# that ran to its end wrote the updater's status in the closing block and its
# last record after it (the demo looks at this run's session only).
meaning() {
  local recorded=$status signal
  [ "$status" -eq 255 ] && recorded='255|-1'
  if [ "$init_killed" -eq 1 ]; then
    echo "the namespace's init shell was killed, and the launcher with it; unshare's status $unshare_status"
  elif [ -f "$session" ] && grep -q '启动器运行完成$' "$session" &&
    grep -qxE "退出状态码: ($recorded)" "$session"; then
    if grep -qx '退出状态码: -1' "$session"; then
      echo "a signal ended the updater, or waiting for it failed"
    else
      echo "the updater's exit status"
    fi
  elif [ "$status" -gt 128 ] && [ "$status" -le 192 ]; then
    signal=$(kill -l "$((status - 128))" 2>/dev/null) || signal="signal $((status - 128))"
    case $signal in signal*) ;; *) signal="SIG$signal" ;; esac
    echo "killed by $signal"
  elif [ "$status" -eq 1 ]; then
    echo "the launcher could not go on: the reason is on standard error above, or at the end of the session in the log"
  else
    echo "the launcher stopped before its end"
  fi
}

session="$demo/session.txt"
rm -f "$session"
[ -f "$log" ] && [ "$(wc -c <"$log")" -gt "$logged_before" ] &&
  tail -c +"$((logged_before + 1))" "$log" >"$session"

# Shows this run's session, and how to read the whole log.
showSession() {
  echo "----"
  if [ -f "$session" ]; then
    cat "$session"
    echo
    echo "----"
    local sessions
    sessions=$(grep -c '^=== 启动时间: ' "$log")
    [ "$sessions" -eq 1 ] && sessions="1 session" || sessions="$sessions sessions"
    echo "the log holds $sessions (tools/demo.sh --fresh starts a new one);"
    echo "build/bin/mivo-log $log lists them"
  else
    echo "(this run wrote no session into the log)"
  fi
}

if [ "$status" -eq 0 ]; then
  echo "launcher exit status: 0${asked:+ (asked for with $asked)}"
  echo "session log: $log"
  echo "$namespace_note$sweep_note"
  showSession
  exit 0
fi

what=$(meaning)
if [ "$init_killed" -eq 1 ]; then
  echo "launcher exit status: unknown ($what)"
else
  echo "launcher exit status: $status ($what)"
fi
echo "session log: $log"
echo "$namespace_note."
showSession
if [ "$init_killed" -eq 1 ]; then
  echo "demo: FAILED: $what" >&2
elif [ -n "$asked" ]; then
  echo "demo: launcher exit status $status ($what), as asked with $asked" >&2
else
  echo "demo: FAILED: launcher exit status $status ($what)" >&2
fi
exit "$status"
