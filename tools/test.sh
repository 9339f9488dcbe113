#!/usr/bin/env bash
# Builds the launcher and its tests and runs the whole suite.
#   tools/test.sh            the plain build
#   tools/test.sh asan tsan  the same suite under the sanitizers (presets)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh cmake ninja-build g++ libgtest-dev nodejs util-linux bash mawk coreutils \
  python3 valgrind
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default)
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
