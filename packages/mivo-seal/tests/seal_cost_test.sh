#!/usr/bin/env bash
# The seal's cost guard: seal_cost_test.sh SEAL_CHECK_BENCH LIMIT
# Counts the instructions the sealed launcher's check of an updater folder
# takes a byte of file content (seal_check_bench, the launcher's own walk and
# SHA-256, under callgrind) on a folder of one 1 MiB file and 200 of 10 KiB,
# and fails when they pass LIMIT, naming both. Exits 77 (skipped) without
# valgrind.
set -uo pipefail
bench=$1
limit=$2
if ! command -v valgrind >/dev/null; then
  echo "skipped: counting needs valgrind (tools/setup.sh valgrind)"
  exit 77
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/node_modules/pkg/lib"
head -c 1048576 /dev/urandom >"$folder/app.js"
for i in $(seq 1 200); do
  head -c 10240 /dev/urandom >"$folder/node_modules/pkg/lib/file-$i.js"
done
bytes=$((1048576 + 200 * 10240))
output=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bench" "$folder" 2>&1) || {
  printf '%s\n' "$output"
  echo "FAIL: seal_check_bench failed under callgrind"
  exit 1
}
collected=$(printf '%s\n' "$output" | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
if [ -z "$collected" ]; then
  printf '%s\n' "$output"
  echo "FAIL: no instruction count in callgrind's output"
  exit 1
fi
figure=$(awk -v n="$collected" -v b="$bytes" 'BEGIN { printf "%.2f", n / b }')
if awk -v figure="$figure" -v limit="$limit" 'BEGIN { exit !(figure > limit) }'; then
  echo "FAIL: the seal's check takes $figure instructions a byte; the limit is $limit"
  exit 1
fi
echo "PASS: the seal's check takes $figure instructions a byte; the limit is $limit"
