# Sourced by tools/check-macos.sh and tools/test-check-macos.sh: the count of
# checks made and failed, and the verdict that is each tool's last line.
#   pass TEXT    counts a check that held; prints "ok    TEXT"
#   fail TEXT    counts a check that failed; prints "FAIL  TEXT"
#   verdict TOOL NOUN [SUBJECT]
#                prints "TOOL: PASS: SUBJECT (N NOUN)" (or "TOOL: PASS: N NOUN"),
#                exits 0; after any failure "TOOL: FAIL: F of N NOUN failed
#                [on SUBJECT]", exits 1
# failures holds the number failed so far.
# Run rather than sourced, it answers --help and refuses anything else.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case ${1:-} in
  -h | --help)
    sed -n '1,/^# Run rather/{/^# Run rather/d;s/^# \{0,1\}//;p;}' "$0"
    exit 0
    ;;
  esac
  echo "tools/pass-fail.sh is sourced by other tools, not run; tools/pass-fail.sh --help says what it holds" >&2
  exit 2
fi
counted=0
failures=0

pass() {
  counted=$((counted + 1))
  echo "ok    $*"
}

fail() {
  counted=$((counted + 1))
  failures=$((failures + 1))
  echo "FAIL  $*"
}

verdict() { # tool noun [subject]
  if [ "$failures" -eq 0 ]; then
    if [ -n "${3:-}" ]; then
      echo "$1: PASS: $3 ($counted $2)"
    else
      echo "$1: PASS: $counted $2"
    fi
    exit 0
  fi
  echo "$1: FAIL: $failures of $counted $2 failed${3:+ on $3}"
  exit 1
}
