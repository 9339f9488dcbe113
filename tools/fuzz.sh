#!/usr/bin/env bash
# Builds the libFuzzer target for the line reader (clang) and runs it from the
# seed corpus for SECONDS (default 60). Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
tools/setup.sh cmake ninja-build clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target line_reader_fuzzer
corpus=build-fuzz/corpus
mkdir -p "$corpus"
build-fuzz/bin/line_reader_fuzzer -max_total_time="$seconds" -max_len=4096 -timeout=20 \
  -print_final_stats=1 "$corpus" packages/bundle/launcher/fuzz/corpus
