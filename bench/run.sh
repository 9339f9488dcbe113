#!/usr/bin/env bash
#   bench/run.sh [bench.py's options]
#
# Builds the launcher in release mode and the benchmark's helpers, installs the
# peers from Debian's packages, and runs the benchmark in a PID namespace of
# its own (needs root). Arguments go to bench.py (--runs N, --quick,
# --only startup|relay|latency|sweep, --latency-runs N, --latency-seconds S,
# --latency-priority realtime|normal).
# Each run's table, raw figures and ratio chart go to bench/results/<date-time>/.
# BENCH_LAUNCHER=/path/to/launcher times that binary instead of building one.
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in -h | --help)
  sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p;}' "$0"
  exit 0
  ;;
esac
started=$(date +%s)
echo "bench/run.sh: installing the peers and tools that are missing, from Debian's packages"
tools/setup.sh cmake ninja-build ccache g++ gcc nodejs util-linux python3 python3-matplotlib \
  moreutils s6 runit daemontools mawk psmisc procps time
out=build-release/bench
mkdir -p "$out"
if [ -n "${BENCH_LAUNCHER:-}" ]; then
  cp "$BENCH_LAUNCHER" "$out/launcher"
  described="$BENCH_LAUNCHER (given)"
else
  echo "bench/run.sh: building the launcher (release preset; output in $out/build.log) and the helpers"
  cmake --preset release >"$out/build.log" 2>&1 && cmake --build --preset release >>"$out/build.log" 2>&1 ||
    { tail -n 30 "$out/build.log"; echo "bench/run.sh: the release build failed" >&2; exit 1; }
  cp build-release/bin/launcher "$out/launcher"
  described="build-release/bin/launcher at $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- packages || echo ' with uncommitted changes')"
fi
for helper in generator check_lines latency_gen latency_watch minimal_scan minimal_spawn; do
  gcc -O2 -Wall -Werror -o "$out/$helper" "bench/$helper.c"
done
g++ -O2 -std=c++20 -Wall -Werror -o "$out/minimal_relay" bench/minimal_relay.cpp

results=bench/results/$(date +%Y%m%d-%H%M%S)
mkdir -p "$results"
{
  echo "launcher: $described"
  echo "kernel: $(uname -sr)"
  echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores"
  echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "busiest processes before the run:"
  ps -eo pcpu,etime,comm --sort=-pcpu | head -8
} >"$results/machine.txt"
python=/usr/bin/python3 # Debian's, with python3-matplotlib
# This interpreter is the namespace's first process; the launcher, which
# kills every process named Mivo, is always one of its children.
unshare -p -f --mount-proc "$python" -u bench/bench.py --tools "$out" --results "$results" "$@"
"$python" bench/chart.py "$results/raw.json" "$results/ratios.svg"
bench/mivo_log_bench.sh | tee -a "$results/table.txt" # mivo-log against wc -l, outside the namespace
echo "whole bench/run.sh: $(($(date +%s) - started)) s" | tee -a "$results/table.txt"
echo "results: $results"
