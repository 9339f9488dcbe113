#!/usr/bin/env bash
# Builds the launcher, puts it into a copy of the sample bundle as
# Mivo.app/Contents/MacOS/Mivo with this machine's node as the runtime, runs
# it with HOME in build/demo/home, and shows the session it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh cmake ninja-build g++ libgtest-dev nodejs util-linux
cmake --preset default >/dev/null
cmake --build --preset default --target launcher >/dev/null

demo="$PWD/build/demo"
rm -rf "$demo"
mkdir -p "$demo/home"
cp -R samples/bundle/Mivo.app "$demo/"
mkdir -p "$demo/Mivo.app/Contents/MacOS" "$demo/Mivo.app/Contents/Resources/nodejs"
cp build/bin/launcher "$demo/Mivo.app/Contents/MacOS/Mivo"
ln -s "$(command -v node)" "$demo/Mivo.app/Contents/Resources/nodejs/node"

# The launcher ends by killing every process named Mivo it can see; in a PID
# namespace of its own it sees only its own.
run=("$demo/Mivo.app/Contents/MacOS/Mivo")
if unshare -p -f --mount-proc true 2>/dev/null; then
  run=(unshare -p -f --mount-proc "${run[@]}")
fi
status=0
HOME="$demo/home" "${run[@]}" || status=$?

log="$demo/home/Library/Logs/Mivo/launcher.log"
echo "launcher exit status: $status"
echo "session log: $log"
echo "----"
cat "$log"
