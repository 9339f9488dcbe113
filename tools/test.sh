#!/usr/bin/env bash
# Builds the launcher and its tests and runs the whole suite; see usage below.
# Arguments are checked against CMakePresets.json before anything is built.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<EOF
usage: tools/test.sh [-v] [PRESET...]

Configures, builds and tests each PRESET in turn with CMake's presets
(cmake --preset, cmake --build --preset, ctest --preset), the default preset
when none is named; stops after the first preset whose tests fail. Installs
what it needs from Debian's packages (as root; otherwise it names them).

Of the build and the tests it prints what went wrong (compiler messages, each
failed test with its output) and ctest's summary, not a line per build step
or passed test; the whole output of each preset's configure, build and tests
goes to build/test-logs/PRESET.log, which it names.
  -v, --verbose   print that whole output too, as it comes

After each preset's tests it names the tests that were skipped, with the
reason each gave. For every preset other than the default, it then names the
tests of the default build that the preset's build leaves out, and why (it
builds the default preset too, when needed, to know them).

Presets it can test (those with a test preset in CMakePresets.json):
$(testablePresets --described | sed 's/^/  /')

  tools/test.sh            the default build, as CI's first stage runs it
  tools/test.sh asan tsan  the same suite under the sanitizers
  tools/test.sh -v         the default build, every build step and test shown

Environment: none read; CMake and ctest read their usual variables.
EOF
}

# Prints, one a line, the presets this script can run end to end (a
# configure, a build and a test preset of the same name, none hidden), in
# CMakePresets.json's order; with --described, each with its configure
# preset's display name.
testablePresets() {
  python3 -c 'import json, sys
presets = json.load(open("CMakePresets.json"))
def visible(kind):
    return {p["name"]: p for p in presets.get(kind, []) if not p.get("hidden")}
configure, build = visible("configurePresets"), visible("buildPresets")
for name in visible("testPresets"):
    if name in configure and name in build:
        described = configure[name].get("displayName") if sys.argv[1:] else None
        print(f"{name:<15} {described}" if described else name)' "$@"
}

# Whether CMakePresets.json has a configure preset of this name.
isConfigurePreset() {
  python3 -c 'import json, sys
sys.exit(all(p["name"] != sys.argv[1] for p in json.load(open("CMakePresets.json")).get("configurePresets", [])))' "$1"
}

command -v python3 >/dev/null || tools/setup.sh python3
testable=$(testablePresets | xargs)
verbose=0
presets=()
for argument in "$@"; do
  case $argument in
  -h | --help)
    usage
    exit 0
    ;;
  -v | --verbose)
    verbose=1
    continue
    ;;
  -*)
    echo "tools/test.sh: unknown option '$argument'; tools/test.sh --help says what it takes" >&2
    exit 2
    ;;
  esac
  if [[ " $testable " == *" $argument "* ]]; then
    presets+=("$argument")
    continue
  elif isConfigurePreset "$argument"; then
    echo "tools/test.sh: preset '$argument' has no test preset (it builds no tests to run); presets it can test: $testable" >&2
  else
    echo "tools/test.sh: no preset '$argument' in CMakePresets.json; presets it can test: $testable" >&2
  fi
  exit 2
done

tools/setup.sh cmake ninja-build ccache g++ libgtest-dev nodejs util-linux bash mawk coreutils \
  python3 valgrind
# node 22 and 24 for the tests that run the updater with the real node.
{ read -r MIVO_TEST_NODE_22 && read -r MIVO_TEST_NODE_24; } < <(tools/node-runtimes.sh) ||
  echo "tools/test.sh: no node 22 and 24 (tools/node-runtimes.sh failed); their tests skip" >&2
export MIVO_TEST_NODE_22 MIVO_TEST_NODE_24
[ ${#presets[@]} -eq 0 ] && presets=(default)

# Each preset's whole output: configure, build, tests.
logs=build/test-logs
mkdir -p "$logs"

# Passes its input through to the log file named and, with -v, all of it to
# standard output; without, only the lines that the awk program given prints.
# Lines are written as they come.
shown() { # log awk-program
  if [ "$verbose" -eq 1 ]; then
    tee -a "$1"
  else
    tee -a "$1" | awk "$2"
  fi
}

# Of ninja's output: its messages and the compilers', not its "[3/79] Building
# ..." line per step.
buildLines='/^\[[0-9]+\/[0-9]+\] / { next } { print; fflush() }'
# Of ctest's output: failed, skipped and timed-out tests (each failed test
# with its output), the summary with the failed tests' names, and the label
# times; not the "Start" line of every test nor the result line of each passed
# one, but a line of progress every 50 tests. .ci/run reads the summary and
# the failed tests' output from this.
testLines='/^ *Start +[0-9]+: / { next }
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$/ {
    split($1, count, "/")
    if (count[1] % 50 == 0 && count[1] != count[2]) { print "   ... " count[1] " of " count[2] " tests run"; fflush() }
    next
  }
  { print; fflush() }'

# Configures and builds a preset, the whole output in its log; leaves its build
# directory in build_dir. Configure's standard error (CMake's warnings) is
# shown as it comes, its standard output only with -v or when it fails.
build_dir=
build() {
  local output log=$logs/$1.log
  : >"$log"
  output=$({ cmake --preset "$1" 2>&1 1>&3 3>&- | tee -a "$log" >&2; } 3>&1) || {
    printf '%s\n' "$output" | tee -a "$log"
    echo "tools/test.sh: $1's configure failed; the whole output: $log" >&2
    return 1
  }
  printf '%s\n' "$output" >>"$log"
  [ "$verbose" -eq 0 ] || printf '%s\n' "$output"
  build_dir=$(printf '%s\n' "$output" | sed -n 's/^-- Build files have been written to: //p')
  cmake --build --preset "$1" 2>&1 | shown "$log" "$buildLines" || {
    echo "tools/test.sh: $1's build failed; the whole output: $log" >&2
    return 1
  }
}

# The tests ctest knows in a built preset, one name a line, sorted.
test_names() {
  ctest --preset "$1" --show-only | sed -n 's/^ *Test *#[0-9]*: //p' | LC_ALL=C sort
}

# Names each test the last ctest run in a build directory skipped, with the
# message it gave (GoogleTest's GTEST_SKIP text, from ctest's log of the run).
report_skipped() {
  local preset=$1 dir=$2 skipped
  [ -f "$dir/Testing/Temporary/LastTest.log" ] || return 0
  skipped=$(awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; inSkip = 0; next }
    /: Skipped$/ { inSkip = 1; next }
    inSkip && /^\[  SKIPPED \]/ { inSkip = 0; next }
    inSkip && NF { reason = reason (reason == "" ? "" : " ") $0; next }
    /^Skip regular expression found in output/ { print "   " name ": " (reason == "" ? "(no reason given)" : reason) }
  ' "$dir/Testing/Temporary/LastTest.log")
  [ -n "$skipped" ] || return 0
  echo "== $preset: skipped, and why:"
  printf '%s\n' "$skipped"
}

# The label filter of a test preset in CMakePresets.json, in words ("whose
# label matches 'X'", "whose label does not match 'Y'"), if it has one.
label_filter() {
  python3 -c 'import json, sys
for p in json.load(open("CMakePresets.json")).get("testPresets", []):
    if p["name"] == sys.argv[1]:
        f = p.get("filter", {})
        words = [("whose label matches %r" if k == "include" else "whose label does not match %r")
                 % f[k]["label"] for k in ("include", "exclude") if f.get(k, {}).get("label")]
        print(" and ".join(words))' "$1"
}

# Says which tests of the default build the preset's build leaves out, and why.
report_left_out() {
  local preset=$1 dir=$2 default_dir=$3 left_out filter
  left_out=$(LC_ALL=C comm -23 <(test_names default) <(test_names "$preset"))
  if [ -z "$left_out" ]; then
    echo "== $preset: no test of the default build is left out"
    return
  fi
  filter=$(label_filter "$preset")
  if [ -n "$filter" ]; then
    echo "== $preset: runs $(test_names "$preset" | wc -l) tests, those $filter" \
      "(its test preset's filter in CMakePresets.json;"
    echo "   docs/ci-and-timings.md says why); $(echo "$left_out" | wc -l) of the default build's" \
      "$(test_names default | wc -l) are left out"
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
  echo "== $preset (its whole output: $logs/$preset.log)"
  build "$preset"
  [ "$preset" = default ] && default_dir=$build_dir
  status=0
  ctest --preset "$preset" 2>&1 | shown "$logs/$preset.log" "$testLines" || status=$?
  report_skipped "$preset" "$build_dir"
  [ "$preset" = default ] || report_left_out "$preset" "$build_dir" "$default_dir"
  if [ "$status" -ne 0 ]; then
    echo "tools/test.sh: $preset's tests failed (status $status); the whole output: $logs/$preset.log" >&2
    exit "$status"
  fi
done
