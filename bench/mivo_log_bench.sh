#!/usr/bin/env bash
# mivo-log's summary of a large log against `wc -l` on the same file.
#
#   bench/mivo_log_bench.sh [SIZE_MIB] [RUNS] [LOG]   (defaults 1024, 9, synthetic)
#
# Builds mivo-log and the launcher with the release preset and writes a log
# of about SIZE_MIB MiB: LOG "synthetic" with bench/mivo_log_gen.c, "chain"
# with it too (sessions that overlap in a chain, never none open); "mix",
# "fatal" or "ok1k" from sessions the launcher really wrote, recorded once
# by bench/mivo_log_record.sh (400 sessions of that kind, kept in
# build-release/bench) and repeated a day apart by bench/mivo_log_repeat.c.
# The log is kept in build-release/bench and made again only when its size,
# its kind or its generator changes. It reads the log once to
# have it in the page cache, then times `wc -l FILE` and `mivo-log FILE`
# (and `mivo-log --json FILE`) in turn, RUNS times each. Prints the medians,
# the ratio to wc -l as the median of the paired runs' ratios (goal: at most
# 2, at most 4 on the log of fatal stops, none on ok1k), the peak resident memory of each
# and of `mivo-log errors FILE` (GNU time's %M, one run each; goal: at most
# 16 MiB) and the load average before and after. `mivo-log report FILE`
# is timed in the same runs, against the table (goal: at most 2 x the
# table's time), with its peak memory and the size of the page it writes
# (goal: a few MiB at most). The figures also go to
# bench/results/mivo-log-<date-time>.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in -h | --help)
  sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p;}' "$0"
  exit 0
  ;;
esac
mib=${1:-1024}
runs=${2:-9}
kind=${3:-synthetic}
for number in "$mib" "$runs"; do
  [[ "$number" =~ ^[1-9][0-9]*$ ]] ||
    { echo "bench/mivo_log_bench.sh: SIZE_MIB and RUNS are whole numbers above 0; got '$number'" >&2; exit 2; }
done
[ $# -le 3 ] || { echo "bench/mivo_log_bench.sh: three arguments at most, SIZE_MIB, RUNS and LOG" >&2; exit 2; }
tools/setup.sh cmake ninja-build g++ gcc coreutils time bc
out=build-release/bench
mkdir -p "$out" bench/results
{ cmake --preset release && cmake --build --preset release --target mivo-log launcher; } >"$out/mivo-log-build.log" 2>&1 ||
  { tail -n 30 "$out/mivo-log-build.log"; echo "mivo_log_bench: the release build failed" >&2; exit 1; }
reader=build-release/bin/mivo-log
gcc -O2 -Wall -Werror -o "$out/mivo_log_gen" bench/mivo_log_gen.c
gcc -O2 -Wall -Werror -o "$out/mivo_log_repeat" bench/mivo_log_repeat.c

log=$out/mivo-log-bench-$kind.log
stamp="$mib $(cat bench/mivo_log_gen.c bench/mivo_log_repeat.c bench/mivo_log_record.sh | sha256sum | cut -c1-16)"
if [ ! -f "$log" ] || [ "$(cat "$log.made" 2>/dev/null)" != "$stamp" ]; then
  echo "writing a log of about $mib MiB to $log"
  if [ "$kind" = synthetic ]; then
    "$out/mivo_log_gen" "$mib" >"$log"
  elif [ "$kind" = chain ]; then
    "$out/mivo_log_gen" "$mib" chain >"$log"
  else
    recorded=$out/recorded-$kind.log
    [ -f "$recorded" ] || bench/mivo_log_record.sh build-release/bin/launcher "$kind" 400 "$recorded"
    "$out/mivo_log_repeat" "$recorded" "$mib" >"$log"
  fi
  echo "$stamp" >"$log.made"
fi
cat "$log" >/dev/null # into the page cache: both commands read from memory

# Wall time of one run of "$@", in seconds.
seconds() {
  local start end
  start=$EPOCHREALTIME
  "$@" >/dev/null
  end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

loadBefore=$(cut -d' ' -f1-3 /proc/loadavg)
wcTimes=() readerTimes=() jsonTimes=() ratios=() jsonRatios=() reportTimes=() reportRatios=()
for ((run = 0; run <= runs; run++)); do # run 0 warms up and is not counted
  w=$(seconds wc -l "$log")
  r=$(seconds "$reader" "$log")
  j=$(seconds "$reader" --json "$log")
  p=$(seconds "$reader" report "$log")
  [ "$run" -eq 0 ] && continue
  wcTimes+=("$w") readerTimes+=("$r") jsonTimes+=("$j") reportTimes+=("$p")
  reportRatios+=("$(echo "$p / $r" | bc -l)")
  ratios+=("$(echo "$r / $w" | bc -l)") jsonRatios+=("$(echo "$j / $w" | bc -l)")
done
loadAfter=$(cut -d' ' -f1-3 /proc/loadavg)
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
readerPeak=$(peak "$reader" "$log")
jsonPeak=$(peak "$reader" --json "$log")
errorsStart=$EPOCHREALTIME
errorsPeak=$(peak "$reader" errors "$log")
errorsTime=$(echo "$EPOCHREALTIME - $errorsStart" | bc -l)
showPeak=$(peak "$reader" show -1 "$log")
showFirstPeak=$(peak "$reader" show 1 "$log")
wcPeak=$(peak wc -l "$log")
reportPeak=$(peak "$reader" report "$log")
reportBytes=$("$reader" report "$log" | wc -c)
goal="mivo-log at most 2.00 x wc -l (the ratio is the median of the paired runs' ratios)"
[ "$kind" = fatal ] && goal="mivo-log at most 4.00 x wc -l (the ratio is the median of the paired runs' ratios)"
[ "$kind" = ok1k ] && goal="none on time"

results=bench/results/mivo-log-$(date +%Y%m%d-%H%M%S).txt
{
  echo "# mivo-log against wc -l: $kind log, $(du -m "$log" | cut -f1) MiB, $(wc -l <"$log") lines," \
    "$("$reader" --json "$log" | wc -l) sessions; $runs runs + 1 warm-up, medians"
  echo "# $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), $(nproc) cores;" \
    "load average before $loadBefore, after $loadAfter"
  printf '%-18s %8s %10s %12s\n' command median "x wc -l" "peak RSS"
  printf '%-18s %7.3fs %10s %9d KB\n' "wc -l" "$(printf '%s\n' "${wcTimes[@]}" | median)" 1.00 "$wcPeak"
  printf '%-18s %7.3fs %10.2f %9d KB\n' "mivo-log" "$(printf '%s\n' "${readerTimes[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "$readerPeak"
  printf '%-18s %7.3fs %10.2f %9d KB\n' "mivo-log --json" "$(printf '%s\n' "${jsonTimes[@]}" | median)" \
    "$(printf '%s\n' "${jsonRatios[@]}" | median)" "$jsonPeak"
  printf '%-18s %7.3fs %10s %9d KB\n' "mivo-log errors" "$errorsTime" "(1 run)" "$errorsPeak"
  printf '%-18s %8s %10s %9d KB\n' "mivo-log show -1" - - "$showPeak"
  printf '%-18s %8s %10s %9d KB\n' "mivo-log show 1" - - "$showFirstPeak"
  printf '%-18s %7.3fs %10s %9d KB\n' "mivo-log report" "$(printf '%s\n' "${reportTimes[@]}" | median)" \
    "$(echo "$(printf '%s\n' "${reportTimes[@]}" | median) / $(printf '%s\n' "${wcTimes[@]}" | median)" | bc -l | xargs printf '%.2f')" \
    "$reportPeak"
  printf 'report: %.2f x the table (median of the paired runs), a page of %d KB\n' \
    "$(printf '%s\n' "${reportRatios[@]}" | median)" "$((reportBytes / 1024))"
  echo "goal: $goal; peak memory at most 16384 KB; report at most 2.00 x the table, a few MiB"
} | tee "$results"
