#!/usr/bin/env bash
# Installs the Debian packages given as arguments when they are missing, and
# says which, without the packages they merely recommend. Needs root (or the
# packages already present).
set -euo pipefail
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
