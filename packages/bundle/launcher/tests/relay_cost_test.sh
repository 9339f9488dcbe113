#!/usr/bin/env bash
# The relay's cost guard: relay_cost_test.sh LAUNCHER LIMIT
# Counts the instructions the launcher spends a line on 200,000 lines of 80
# bytes (bench/instructions.sh, case a) and fails when they pass LIMIT,
# naming both. Exits 77 (skipped) where the count cannot be taken: no root
# for the PID namespace the launcher must run in, or no valgrind.
set -uo pipefail
launcher=$1
limit=$2
root=$(cd "$(dirname "$0")/../../../.." && pwd)

if [ "$(id -u)" -ne 0 ] || ! unshare -p -f --mount-proc true 2>/dev/null; then
  echo "skipped: counting needs root, for the PID namespace the launcher runs in"
  exit 77
fi
if ! command -v valgrind >/dev/null; then
  echo "skipped: counting needs valgrind (tools/setup.sh valgrind)"
  exit 77
fi
output=$("$root/bench/instructions.sh" --launcher "$launcher" --case a) || {
  printf '%s\n' "$output"
  echo "FAIL: the instruction count could not be taken"
  exit 1
}
printf '%s\n' "$output"
figure=$(printf '%s\n' "$output" | sed -n 's/^(a) .*: \([0-9.]*\) Ir a line.*/\1/p')
if [ -z "$figure" ]; then
  echo "FAIL: no figure for case (a) in bench/instructions.sh's output"
  exit 1
fi
if awk -v figure="$figure" -v limit="$limit" 'BEGIN { exit !(figure > limit) }'; then
  echo "FAIL: the relay takes $figure instructions a line on 80-byte lines; the limit is $limit"
  exit 1
fi
echo "PASS: the relay takes $figure instructions a line on 80-byte lines; the limit is $limit"
