#!/usr/bin/env bash
#   tools/make-sample-log.sh
#
# Remakes samples/launcher.log, a session log of 30 sessions of every kind
# written by the real launcher (build/bin/launcher, built first), for support
# to try mivo-log on: runs to the end with status 0, other statuses (255
# among them), updaters killed by a signal, fatal stops (runtime missing,
# updater script missing), over-long lines on either stream, warnings on
# standard error, sweeps that end processes named Mivo, a sweep whose kill
# is refused (a Mivo of root's, the launcher run as nobody) and a launcher
# killed midway (its session unfinished). Then checks that mivo-log reads
# it, and prints mivo-log's summary.
#
# Each run is in a PID namespace of its own, under a small init, chrooted
# into a tree where the bundle is /Applications/Mivo.app and HOME is
# /Users/me, as on a Mac; the runtime is this machine's node. Times are
# local times in TZ CST-8 (+08:00), when the script is run. The updater is
# the sample one (samples/bundle), told what to do by a failure.json beside
# it (see its app.js).
# Needs root (PID and mount namespaces, chroot, setpriv). Takes a minute.
# Environment: none read.
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in -h | --help)
  sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p;}' "$0"
  exit 0
  ;;
esac
if [ $# -gt 0 ]; then
  echo "tools/make-sample-log.sh takes no arguments; tools/make-sample-log.sh --help says what it does" >&2
  exit 2
fi
if ! unshare -p -f --mount-proc true 2>/dev/null; then
  echo "tools/make-sample-log.sh: no PID namespace can be made here (that needs root)" >&2
  exit 1
fi

tools/setup.sh cmake ninja-build g++ libgtest-dev nodejs util-linux coreutils
cmake --preset default >/dev/null
cmake --build --preset default --target launcher mivo-log

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# The log's folder, owned by nobody, who runs the launcher in one session.
mkdir -p "$work/logs"
chown 65534:65534 "$work/logs"
node=$(command -v node)

# The init of each namespace: mounts a tree in which / is the host's but
# /Applications and /Users are its own, chroots into it, starts the
# processes named Mivo asked for, runs the launcher and waits. Arguments:
# the work folder, the number of Mivo processes to start, whether the
# launcher runs as nobody (with one more Mivo, root's, that it cannot kill).
# shellcheck disable=SC2016
init='
set -e
work=$1 browsers=$2 asNobody=$3
root=$work/root
mkdir -p "$root"
mount -t tmpfs -o mode=755 tmpfs "$root"
for entry in /*; do
  name=${entry#/}
  if [ -L "$entry" ]; then
    cp -P "$entry" "$root/$name"
  elif [ "$name" = tmp ]; then
    mkdir "$root/tmp"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  elif [ -d "$entry" ]; then
    mkdir "$root/$name"
    mount --rbind "$entry" "$root/$name"
  fi
done
mkdir -p "$root/Applications/Browser" "$root/Users/me/Library/Logs/Mivo"
cp -R "$work/Mivo.app" "$root/Applications/"
cp /bin/sleep "$root/Applications/Browser/Mivo"
chown -R 65534:65534 "$root/Users/me"
mount --bind "$work/logs" "$root/Users/me/Library/Logs/Mivo"
exec chroot "$root" /bin/sh -c "
  i=0
  while [ \$i -lt $browsers ]; do
    setpriv --reuid=65534 --regid=65534 --clear-groups /Applications/Browser/Mivo 600 &
    i=\$((i + 1))
  done
  if [ $asNobody = yes ]; then
    /Applications/Browser/Mivo 600 &
    HOME=/Users/me setpriv --reuid=65534 --regid=65534 --clear-groups \
      /Applications/Mivo.app/Contents/MacOS/Mivo || true
    kill \$! || true
  else
    HOME=/Users/me /Applications/Mivo.app/Contents/MacOS/Mivo || true
  fi
  wait
"
'

count=0
# Runs the launcher once: session FAILURE [BROWSERS] [as-nobody]. FAILURE is
# "-" (none), no-runtime, no-script, or the JSON the updater reads.
session() {
  local failure=$1 browsers=${2:-0} asNobody=${3:-no} bundle=$work/Mivo.app
  rm -rf "$bundle"
  cp -R samples/bundle/Mivo.app "$bundle"
  mkdir -p "$bundle/Contents/MacOS" "$bundle/Contents/Resources/nodejs"
  cp build/bin/launcher "$bundle/Contents/MacOS/Mivo"
  case $failure in
  -) ;;
  no-runtime) ;;
  no-script) rm "$bundle/Contents/Resources/updater/app.js" ;;
  *) printf '%s\n' "$failure" >"$bundle/Contents/Resources/updater/failure.json" ;;
  esac
  [ "$failure" = no-runtime ] || ln -s "$node" "$bundle/Contents/Resources/nodejs/node"
  chmod -R a+rX "$bundle"
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin TZ=CST-8 LANG=C.UTF-8 \
    unshare -p -f -m --mount-proc /bin/sh -c "$init" init "$work" "$browsers" "$asNobody"
  # The launcher creates the log as root; nobody must append to it too.
  [ ! -f "$work/logs/launcher.log" ] || chown 65534:65534 "$work/logs/launcher.log"
  count=$((count + 1))
  printf '\r%d sessions' "$count"
}

session -
session - 1
session '{"exit": 1}'
session '{"stderrLines": 3}'
session -
session '{"exit": 3}'
session '{"signal": "SIGTERM"}'
session no-runtime
session - 2
session '{"longLine": "stdout"}'
session -
session '{"signal": "SIGKILL"}'
session no-script
session '{"longLine": "stderr", "exit": 1}'
session - 1 yes
session '{"exit": 42}'
session '{"killLauncher": true}'
session - 3
session '{"signal": "SIGSEGV"}'
session '{"exit": 2, "stderrLines": 2}'
session -
session '{"exit": 255}'
session '{"signal": "SIGHUP"}' 1
session no-runtime
session - 1
session '{"stderrLines": 1}'
session '{"exit": 1}'
session -
session '{"longLine": "stdout", "signal": "SIGINT"}'
session - 2
echo

cp "$work/logs/launcher.log" samples/launcher.log
chmod 644 samples/launcher.log
echo "wrote samples/launcher.log ($count sessions); build/bin/mivo-log samples/launcher.log:"
build/bin/mivo-log samples/launcher.log
