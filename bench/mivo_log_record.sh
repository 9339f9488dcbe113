#!/usr/bin/env bash
# Records sessions that the launcher really writes, for mivo-log's benchmark:
#
#   bench/mivo_log_record.sh LAUNCHER KIND COUNT OUT
#
# runs the built LAUNCHER COUNT times in a temporary bundle, all in one PID
# namespace of its own (unshare, as root), whose runtime is a shell script,
# and copies the log it wrote to OUT. KIND:
#   mix    the launcher's mix: mostly updaters that write 2 to 21 lines and
#          exit 0; some exit 1, some are killed by a signal; fatal stops (no
#          runtime); launchers killed mid-run; sweeps that kill browser
#          stand-ins (copies of sleep called Mivo) and, run as nobody, fail
#          to kill root's (a stack trace each); one session in 400 relays
#          100,000 lines (at least one in any recording)
#   fatal  every run finds no runtime: a fatal stop
#   ok1k   successful sessions of about 1 KB each
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: mivo_log_record.sh LAUNCHER KIND COUNT OUT" >&2; exit 2; }
launcher=$(realpath "$1") kind=$2 count=$3 out=$4
case $kind in mix | fatal | ok1k) ;; *) echo "mivo_log_record: unknown kind $kind" >&2; exit 2 ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
contents=$work/Mivo.app/Contents
mkdir -p "$contents/MacOS" "$contents/Resources/nodejs" "$contents/Resources/updater" \
  "$work/home/Library/Logs/Mivo" "$work/bin"
cp "$launcher" "$contents/MacOS/launcher"
printf '#!/bin/sh\n. %s/next.sh\n' "$work" >"$contents/Resources/nodejs/node"
chmod 0755 "$contents/Resources/nodejs/node"
echo '// updater' >"$contents/Resources/updater/app.js"
cp /bin/sleep "$work/bin/Mivo"
log=$work/home/Library/Logs/Mivo/launcher.log
: >"$log"
chmod 0666 "$log" # a launcher run as nobody appends too
chmod -R a+rX "$work"

# The loop, in the namespace: $1 the work folder, $2 the kind, $3 the count.
cat >"$work/record.sh" <<'EOF'
W=$1 kind=$2 count=$3
L=$W/Mivo.app/Contents/MacOS/launcher N=$W/Mivo.app/Contents/Resources/nodejs/node
LOG=$W/home/Library/Logs/Mivo/launcher.log
lines() { # $1 lines, one in ten on standard error
  i=0
  while [ $i -lt "$1" ]; do
    if [ $((RANDOM % 10)) -eq 0 ]; then echo "echo 'warning: retrying request $i after ECONNRESET' >&2"
    else echo "echo '下载更新 1.4.3: $i% (41.2 MB / 111.4 MB)'"; fi
    i=$((i + 1))
  done
}
for n in $(seq 1 "$count"); do
  pick=$((RANDOM % 100))
  [ "$kind" = fatal ] && pick=fatal
  [ "$kind" = ok1k ] && pick=ok
  [ "$kind" = mix ] && [ $((n % 400)) -eq 200 ] && pick=long
  case $pick in
    fatal | 0) mv "$N" "$W/node.off"; "$L"; mv "$W/node.off" "$N" ;;
    ok) { lines 3; echo 'exit 0'; } >"$W/next.sh"; "$L" ;;
    long) echo 'seq 1 100000 | sed "s/^/下载更新 1.4.3: /"; exit 0' >"$W/next.sh"; "$L" ;;
    1) # killed mid-run
      { lines 3; echo "echo killed-$n; exec sleep 1000"; } >"$W/next.sh"
      "$L" & l=$!
      until grep -q "killed-$n\$" "$LOG"; do sleep 0.01; done
      kill -KILL $l; wait $l || true ;;
    2 | 3 | 4 | 5 | 6) { lines $((2 + RANDOM % 20)); echo 'exit 1'; } >"$W/next.sh"; "$L" ;;
    7) { lines $((2 + RANDOM % 20)); echo 'kill -KILL $$'; } >"$W/next.sh"; "$L" ;;
    8 | 9 | 10) # sweeps: kills, and a failure as nobody
      { lines $((2 + RANDOM % 20)); echo 'exit 0'; } >"$W/next.sh"
      pids=""
      for s in 1 2; do "$W/bin/Mivo" 1000 & pids="$pids $!"; done
      for p in $pids; do until [ "$(cat /proc/$p/comm 2>/dev/null)" = Mivo ]; do sleep 0.01; done; done
      if [ "$pick" = 10 ] && command -v setpriv >/dev/null; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$L"
      else
        "$L"
      fi
      kill -KILL $pids 2>/dev/null; wait $pids 2>/dev/null || true ;;
    *) { lines $((2 + RANDOM % 20)); echo 'exit 0'; } >"$W/next.sh"; "$L" ;;
  esac >/dev/null 2>&1
done
EOF
env -i PATH=/usr/bin:/bin HOME="$work/home" TZ=CST-8 \
  unshare -p -f --mount-proc bash "$work/record.sh" "$work" "$kind" "$count"
cp "$log" "$out"
