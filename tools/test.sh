#!/usr/bin/env bash
# Builds the launcher and its tests and runs the whole suite.
#   tools/test.sh            the plain build
#   tools/test.sh asan tsan  the same suite under the sanitizers (presets)
# For every preset other than the default, it then names the tests of the
# default build that the preset's build leaves out, and why (the default
# build is made too, when needed, to know them).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh cmake ninja-build g++ libgtest-dev nodejs util-linux bash mawk coreutils \
  python3 valgrind
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(default)

# Configures and builds a preset; leaves its build directory in build_dir.
build_dir=
build() {
  local output
  output=$(cmake --preset "$1") || { printf '%s\n' "$output"; return 1; }
  build_dir=$(printf '%s\n' "$output" | sed -n 's/^-- Build files have been written to: //p')
  cmake --build --preset "$1"
}

# The tests ctest knows in a built preset, one name a line, sorted.
test_names() {
  ctest --preset "$1" --show-only | sed -n 's/^ *Test *#[0-9]*: //p' | LC_ALL=C sort
}

# Says which tests of the default build the preset's build leaves out, and why.
report_left_out() {
  local preset=$1 dir=$2 default_dir=$3 left_out
  left_out=$(LC_ALL=C comm -23 <(test_names default) <(test_names "$preset"))
  if [ -z "$left_out" ]; then
    echo "== $preset: no test of the default build is left out"
    return
  fi
  echo "== $preset: runs $(test_names "$preset" | wc -l) of the default build's" \
    "$(test_names default | wc -l) tests; left out:"
  printf '%s\n' "$left_out" | sed 's/^/   /'
  if [ -n "$(ninja -C "$default_dir" -t query launcher_dynamic 2>/dev/null)" ] &&
    [ -z "$(ninja -C "$dir" -t query launcher_dynamic 2>/dev/null)" ]; then
    echo "   why: they run launcher_dynamic, the launcher linked dynamically, under"
    echo "   valgrind's memcheck or with a library preloaded that makes thread creation"
    echo "   fail, and this build has no launcher_dynamic: the tests' CMakeLists.txt"
    echo "   builds it only without -fsanitize (valgrind cannot run sanitized code)."
  else
    echo "   why: this build does not build them (see packages/bundle/launcher/tests/CMakeLists.txt)."
  fi
}

default_dir=
for preset in "${presets[@]}"; do
  if [ "$preset" != default ] && [ -z "$default_dir" ]; then
    echo "== default (built to know the whole suite's tests)"
    build default
    default_dir=$build_dir
  fi
  echo "== $preset"
  build "$preset"
  [ "$preset" = default ] && default_dir=$build_dir
  status=0
  ctest --preset "$preset" || status=$?
  [ "$preset" = default ] || report_left_out "$preset" "$build_dir" "$default_dir"
  [ "$status" -eq 0 ] || exit "$status"
done
