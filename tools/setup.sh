#!/usr/bin/env bash
#   tools/setup.sh PACKAGE...
#
# Installs the Debian packages given as arguments when they are missing, and
# says which, without the packages they merely recommend. Needs root (or the
# packages already present): without root it names the missing packages and
# exits 1. Where there is no dpkg (a Mac), it says so and checks nothing.
# Every other tool calls it for what it needs. Prints nothing when all are
# installed.
# Environment: none read (apt-get runs with DEBIAN_FRONTEND=noninteractive).
set -euo pipefail
for package in "$@"; do
  case $package in
  -h | --help)
    sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p;}' "$0"
    exit 0
    ;;
  -*)
    echo "tools/setup.sh: unknown option '$package'; it takes Debian package names (tools/setup.sh --help)" >&2
    exit 2
    ;;
  esac
done
if ! command -v dpkg-query >/dev/null; then
  # A Mac, say: what the tools need comes from elsewhere (Xcode, Homebrew).
  echo "setup: no dpkg here, not checking for: $*" >&2
  exit 0
fi
missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}; install them or run this as root" >&2
  exit 1
fi
echo "setup: installing missing Debian packages: ${missing[*]}" >&2
# Without recommended packages: they add nothing the tools use, and some
# (runit's runit-run) would set up services on the machine.
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
  { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; }
