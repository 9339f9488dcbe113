#!/usr/bin/env bash
#   tools/fuzz.sh [SECONDS]
#
# Builds the libFuzzer targets (clang, the "fuzz" preset) and runs each from
# its seed corpus, splitting SECONDS (default 60) of one core's time between
# them; the targets run side by side, so on N cores (counted up to the number
# of targets) the runs take SECONDS / N. Prints one
# summary line per target (runs, time, corpus, findings); the full output of
# each run is kept in build/fuzz-logs/<target>.log, findings are written to
# build-fuzz/findings/<target>/. Fails on any finding, and on a target that
# cannot be built (a missing target is a failure, never skipped).
# Environment: none read.
set -euo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in -h | --help)
  sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p;}' "$0"
  exit 0
  ;;
esac
if [ $# -gt 1 ]; then
  echo "tools/fuzz.sh: one argument at most, SECONDS; got $#: $*" >&2
  exit 2
fi
seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$((10#$seconds))" -eq 0 ]; then
  echo "tools/fuzz.sh: SECONDS must be a number of seconds above 0, like 60; got '$seconds'" >&2
  exit 2
fi
seconds=$((10#$seconds))

# target=seed corpus directory under packages/bundle/launcher/fuzz/
targets=(line_reader_fuzzer=corpus process_arguments_fuzzer=corpus-process-arguments
  mivo_log_fuzzer=../../../mivo-log/fuzz/corpus macho_image_fuzzer=corpus-macho-image
  seal_manifest_fuzzer=corpus-seal-manifest)

logs=build/fuzz-logs
mkdir -p "$logs"

# Runs a command with its output in a file; prints the file's tail on failure.
quietly() {
  local file=$1
  shift
  if ! "$@" >"$file" 2>&1; then
    tail -n 40 "$file" >&2
    echo "fuzz: failed: $* (full output: $file)" >&2
    return 1
  fi
}

quietly "$logs/setup.log" tools/setup.sh cmake ninja-build ccache clang libclang-rt-14-dev
quietly "$logs/configure.log" cmake --preset fuzz

failed=0
built=()
for entry in "${targets[@]}"; do
  target=${entry%%=*}
  if ! cmake --build --preset fuzz --target help 2>/dev/null | grep -q "^$target:"; then
    echo "FAIL $target: no such CMake target in the fuzz preset"
    failed=1
    continue
  fi
  if ! quietly "$logs/$target.build.log" cmake --build --preset fuzz --target "$target"; then
    echo "FAIL $target: build failed"
    failed=1
    continue
  fi
  built+=("$entry")
done

# All targets run at once for SECONDS / min(cores, targets): on an idle
# machine each gets the core time it had when they ran one after the other for
# SECONDS / targets each, and the wall time shrinks by the number of cores.
if [ ${#built[@]} -gt 0 ]; then
  cores=$(nproc)
  [ "$cores" -le ${#built[@]} ] || cores=${#built[@]}
  share=$((seconds / cores))
  [ "$share" -ge 1 ] || share=1
fi

pids=()
for entry in "${built[@]}"; do
  target=${entry%%=*}
  seeds=packages/bundle/launcher/fuzz/${entry#*=}
  corpus=build-fuzz/corpus/$target
  findings=build-fuzz/findings/$target
  mkdir -p "$corpus" "$findings"
  touch "$findings/.started"
  "build-fuzz/bin/$target" -max_total_time="$share" -max_len=4096 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" >"$logs/$target.log" 2>&1 &
  pids+=($!)
done

for index in "${!built[@]}"; do
  entry=${built[$index]}
  target=${entry%%=*}
  findings=build-fuzz/findings/$target
  log=$logs/$target.log
  stamp=$findings/.started
  status=0
  wait "${pids[$index]}" || status=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' "$log" | tail -n 1)
  found=$(find "$findings" -type f -newer "$stamp" | wc -l)
  summary="${runs:-?} runs in ${took:-?} s (${rate:-?}/s), corpus ${corp:-?} (inputs/bytes), $found findings"
  if [ "$status" -eq 0 ] && [ "$found" -eq 0 ]; then
    echo "PASS $target: $summary; full output: $log"
  else
    failed=1
    echo "FAIL $target: exit status $status, $summary; full output: $log"
    echo "---- last lines of $log"
    tail -n 40 "$log"
    echo "---- findings of this run:"
    find "$findings" -type f -newer "$stamp"
  fi
done
exit "$failed"
