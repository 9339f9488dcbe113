#!/usr/bin/env bash
# Counts the instructions the launcher spends a relayed line, with callgrind:
# the launcher process and all its threads, not its updater (the generator).
# Instruction counts do not move with the machine's load, so they show what
# wall times on a busy machine hide.
#
# usage: bench/instructions.sh [--launcher PATH] [--case a|b|c]... [--scale N]
#
#   --launcher PATH  counts that binary (default: builds the release preset's
#                    launcher and counts build-release/bin/launcher)
#   --case X         counts case X only (repeatable; default a, b and c)
#   --scale N        divides the cases' line counts by N (default 5:
#                    (a) 200,000 x 80 B, (b) 20,000 x 1,000 B, (c) 400 x 60,000 B)
#
# Each case runs the launcher twice under callgrind inside a PID namespace of
# its own (the launcher kills every process named Mivo it can see): once with
# an updater that writes nothing, once with the generator's lines. The cost a
# line is the difference over the line count, so that the start-up and the
# sweep do not count. Prints one line a case:
#   (a) 200000 x 80 B: 187.4 Ir a line (total 38123456, empty run 643210)
# and fails when the log does not hold every line. Needs root and valgrind.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

launcher=
cases=()
scale=5
while [ $# -gt 0 ]; do
  case $1 in
  --launcher) launcher=$(realpath "$2"); shift 2 ;;
  --case) cases+=("$2"); shift 2 ;;
  --scale) scale=$2; shift 2 ;;
  -h | --help) sed -n '2,21s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "bench/instructions.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
[ ${#cases[@]} -eq 0 ] && cases=(a b c)

"$root/tools/setup.sh" valgrind ccache
work=$(mktemp -d /tmp/relay-instructions.XXXXXX)
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT

if [ -z "$launcher" ]; then
  echo "bench/instructions.sh: building the launcher (release preset; output in $work/build.log)" >&2
  (cd "$root" && cmake --preset release && cmake --build --preset release --target launcher) \
    >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; exit 1; }
  launcher=$root/build-release/bin/launcher
fi
gcc -O2 -Wall -Werror -o "$work/generator" "$root/bench/generator.c"

# Runs the launcher under callgrind in a bundle whose updater runs `script`;
# prints the instructions counted. The log is left in $work/<name>/home.
countRun() { # name script
  local dir=$work/$1
  mkdir -p "$dir/bundle/nodejs" "$dir/bundle/updater" "$dir/home"
  cp "$launcher" "$dir/bundle/launcher"
  printf '#!/bin/sh\n%s\n' "$2" >"$dir/bundle/nodejs/node"
  chmod +x "$dir/bundle/nodejs/node"
  : >"$dir/bundle/updater/app.js"
  # bash is the namespace's first process and valgrind its child, never its
  # process 1; the status is taken so that bash cannot exec valgrind in its
  # place. valgrind's own temporary files go into this run's folder: it names
  # them by pid and parent pid, which repeat in every PID namespace, so two
  # counts at once would otherwise race for one name in /tmp.
  HOME=$dir/home TMPDIR=$dir TZ=UTC0 unshare -p -f --mount-proc bash -c \
    'valgrind --tool=callgrind --trace-children=no --callgrind-out-file="$1" \
       --log-file="$2" "$3"; status=$?; exit $status' \
    count "$dir/callgrind.out" "$dir/valgrind.log" "$dir/bundle/launcher" >/dev/null 2>&1 || {
    echo "bench/instructions.sh: the launcher failed under callgrind; its log:" >&2
    cat "$dir/valgrind.log" >&2
    return 1
  }
  sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$dir/callgrind.out"
}

empty=$(countRun empty 'exit 0')
for label in "${cases[@]}"; do
  case $label in
  a) count=$((1000000 / scale)) length=80 ;;
  b) count=$((100000 / scale)) length=1000 ;;
  c) count=$((2000 / scale)) length=60000 ;;
  *) echo "bench/instructions.sh: no case '$label' (a, b or c)" >&2; exit 2 ;;
  esac
  total=$(countRun "$label" "exec $work/generator $count $length")
  relayed=$(grep -c '^\[STDOUT\] ' "$work/$label/home/Library/Logs/Mivo/launcher.log" || true)
  if [ "$relayed" -ne "$count" ]; then
    echo "bench/instructions.sh: case ($label): the log holds $relayed of $count lines" >&2
    exit 1
  fi
  awk -v label="$label" -v count="$count" -v size="$length" -v total="$total" -v empty="$empty" \
    'BEGIN { printf "(%s) %d x %d B: %.1f Ir a line (total %d, empty run %d)\n",
             label, count, size, (total - empty) / count, total, empty }'
done
