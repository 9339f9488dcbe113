#!/usr/bin/env bash
# Builds the launcher in release mode and the benchmark's helpers, installs the
# peers from Debian's packages, and runs the benchmark in a PID namespace of
# its own. Arguments go to bench.py (--runs N, --quick, --only relay|sweep|startup).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh cmake ninja-build g++ gcc nodejs util-linux python3 \
  moreutils s6 runit daemontools mawk psmisc procps time
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
out=build-release/bench
mkdir -p "$out"
cp build-release/bin/launcher "$out/launcher"
gcc -O2 -Wall -Werror -o "$out/generator" bench/generator.c
gcc -O2 -Wall -Werror -o "$out/minimal_scan" bench/minimal_scan.c
gcc -O2 -Wall -Werror -o "$out/minimal_spawn" bench/minimal_spawn.c
g++ -O2 -std=c++20 -Wall -Werror -o "$out/minimal_relay" bench/minimal_relay.cpp
exec unshare -p -f --mount-proc python3 bench/bench.py --tools "$out" "$@"
