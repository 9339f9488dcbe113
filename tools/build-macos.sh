#!/usr/bin/env bash
# Builds Mivo.app for macOS on Linux: the arm64 and x86_64 slices cross-built
# with Zig (presets macos-arm64 and macos-x86_64), joined into one universal
# executable, and the bundle zipped as a release hands it out.
#
#   [MIVO_BUNDLE_IDENTIFIER=ID] [MIVO_VERSION=X.Y.Z] [MIVO_NODE_OPTIONS=...]
#     [MIVO_ALLOW_DIRTY=1] tools/build-macos.sh [OUT]
#
#   OUT/Mivo.app       Contents/Info.plist, MacOS/Mivo, Resources/{nodejs,updater}/
#   OUT/Mivo.zip       the bundle, executable bit kept
#   OUT/Mivo.identity  the identity it was built with, as the lines
#                      MIVO_BUNDLE_IDENTIFIER=..., MIVO_VERSION=...,
#                      MIVO_NODE_OPTIONS=... and MIVO_COMMIT=... (git describe
#                      --always --dirty); tools/check-macos.sh checks
#                      Info.plist against it, the signing script node
#   OUT/Mivo-VERSION.app.dSYM  the launcher's symbols (both slices), for atos;
#                      MIVO_DSYM=0 leaves the two .dSYM out
#   OUT/mivo-log, OUT/mivo-log.zip, OUT/mivo-log-VERSION.dSYM   the log reader
#   OUT/mivo-seal      the sealing tool (universal), for the signing Mac
#
# OUT is build/macos unless given; the slices are built in build-macos-arm64
# and build-macos-x86_64 either way. Info.plist's CFBundleIdentifier is
# MIVO_BUNDLE_IDENTIFIER (default com.example.mivo, a placeholder: a warning
# says so at the start and at the end, and a release must set it), its
# CFBundleVersion and CFBundleShortVersionString MIVO_VERSION (default the
# project's version in CMakeLists.txt). MIVO_NODE_OPTIONS is the NODE_OPTIONS
# the launcher gives node (default --no-global-search-paths --disable-sigusr1, which needs
# node 22.14 or later; set but empty: none). The zips are reproducible: file times are SOURCE_DATE_EPOCH
# (by default the last commit's time), modes and zip order fixed, and the
# executable carries no build-machine path. While the slices build, a line of
# progress every 30 s.
#
# This is the release build: it refuses a work tree with uncommitted changes
# to tracked files (files git does not track, build trees among them, do not
# count), since Mivo.identity names the commit and tools/check-macos.sh builds
# that commit again to compare bytes. MIVO_ALLOW_DIRTY=1 builds anyway, for a
# build that is not to ship: the record then names the commit with -dirty.
set -euo pipefail

# On standard error, when the identifier is a placeholder (com.example.* and
# the others the signing script refuses): a release must not ship it. Said at
# the start and again at the end, where it is seen.
placeholderWarning() {
  case $(tr '[:upper:]' '[:lower:]' <<<"$bundleIdentifier") in
  com.example.* | com.yourcompany.* | com.mycompany.* | org.example.*) ;;
  *) return 0 ;;
  esac
  {
    echo "build-macos: WARNING: the bundle identifier $bundleIdentifier is a placeholder, not for a release."
    echo "build-macos: WARNING: a release sets MIVO_BUNDLE_IDENTIFIER to its own reverse-DNS name: macOS ties the"
    echo "build-macos: WARNING: permissions a user grants to it, and packaging/macos/sign-and-notarize.sh refuses it."
  } >&2
}

if [ $# -eq 1 ] && { [ "$1" = -h ] || [ "$1" = --help ]; }; then
  sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"
  exit 0
elif [ $# -gt 1 ]; then
  echo "build-macos: one argument at most, OUT (the folder for Mivo.app); got $#: $*" >&2
  exit 2
elif [[ "${1:-}" == -* ]]; then
  echo "build-macos: unknown option '$1'; tools/build-macos.sh --help says what it takes" >&2
  exit 2
fi
out=$(realpath -m "${1:-$(dirname "$0")/../build/macos}")
cd "$(dirname "$0")/.."
source tools/macos-identity.sh
macosIdentity || exit 1
command -v git >/dev/null || tools/setup.sh git
if ! describeSourceCommit; then
  [ "${MIVO_ALLOW_DIRTY:-}" = 1 ] || {
    echo "build-macos: $PWD is not a git work tree ($(git describe --always 2>&1 | head -n 1)): a release is" \
      "built from a commit, which Mivo.identity records; build from a clone, or set MIVO_ALLOW_DIRTY=1 for a" \
      "build that is not a release" >&2
    exit 1
  }
  echo "build-macos: WARNING: not a git work tree (MIVO_ALLOW_DIRTY=1): the record names no commit; not a release" >&2
elif [[ "$sourceCommit" == *-dirty ]]; then
  if [ "${MIVO_ALLOW_DIRTY:-}" != 1 ]; then
    {
      echo "build-macos: the work tree has uncommitted changes to tracked files ($sourceCommit):"
      git status --short --untracked-files=no | head -n 10 | sed 's/^/build-macos:   /'
      echo "build-macos: a release is built from a commit, which Mivo.identity records and tools/check-macos.sh"
      echo "build-macos: builds again; commit or stash them, or set MIVO_ALLOW_DIRTY=1 for a build that is not a release"
    } >&2
    exit 1
  fi
  echo "build-macos: WARNING: uncommitted changes built in (MIVO_ALLOW_DIRTY=1): $sourceCommit, not a release" >&2
fi
placeholderWarning
# llvm-14 has llvm-lipo-14, llvm-ar-14 and dsymutil-14.
tools/setup.sh cmake ninja-build git llvm-14 openssl zip python3
ZIG=$(tools/zig-toolchain.sh)
# Zig's libc++ builds, most of a cold build, kept beside the toolchain for the
# next build on this machine (tools/check-macos.sh builds with a cache of its own).
ZIG_GLOBAL_CACHE_DIR=${ZIG_GLOBAL_CACHE_DIR:-$(dirname "$(dirname "$ZIG")")/zig-0.11.0-global-cache}
export ZIG ZIG_GLOBAL_CACHE_DIR
# Outside a git work tree (MIVO_ALLOW_DIRTY=1) there is no commit time: now.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
slices=(arm64 x86_64)

# One core each: most of a cold build is Zig compiling libc++ for the slice.
# Each slice builds the bundle's executable, mivo-log and mivo-seal.
buildSlice() {
  cmake --preset "macos-$1" -DMIVO_BUNDLE_IDENTIFIER="$bundleIdentifier" -DMIVO_VERSION="$bundleVersion" \
    -DMIVO_NODE_OPTIONS="$nodeOptions" &&
    cmake --build --preset "macos-$1" --target mivo_app mivo-log mivo-seal -j1
}
pids=()
for slice in "${slices[@]}"; do
  mkdir -p "build-macos-$slice"
  buildSlice "$slice" >"build-macos-$slice/build.log" 2>&1 &
  pids+=($!)
done
# The slices' last ninja lines every 30 s: most of a cold build is one long
# step (Zig building libc++), so the elapsed time is the news.
started=$(date +%s)
reported=30
running=1
while [ "$running" -eq 1 ]; do
  sleep 1
  running=0
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null && running=1
  done
  elapsed=$(($(date +%s) - started))
  if [ "$running" -eq 1 ] && [ "$elapsed" -ge "$reported" ]; then
    reported=$(((elapsed / 30 + 1) * 30))
    line="build-macos: building the slices, $elapsed s:"
    for slice in "${slices[@]}"; do
      line+=" $slice $(tail -n 1 "build-macos-$slice/build.log" | tr -d '\r' |
        sed -E 's|^(\[[0-9]+/[0-9]+\] [A-Za-z]+) .*/([^/ ]+)$|\1 \2|; s|^-- ([^:]*).*|configuring: \1|' |
        cut -c1-60);"
    done
    echo "${line%;}"
  fi
done
failed=0
for i in "${!slices[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "build-macos: the ${slices[$i]} slice failed:" >&2
    tail -n 40 "build-macos-${slices[$i]}/build.log" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1

bundles=()
for slice in "${slices[@]}"; do
  bundles+=("build-macos-$slice/bin/Mivo.app")
done
cmp -s "${bundles[0]}/Contents/Info.plist" "${bundles[1]}/Contents/Info.plist" ||
  { echo "build-macos: the slices' Info.plist files differ" >&2; exit 1; }

# Other versions' symbols stay: they decode those releases' stack traces.
appSymbols=$out/Mivo-$bundleVersion.app.dSYM
logSymbols=$out/mivo-log-$bundleVersion.dSYM
rm -rf "$out/Mivo.app" "$out/Mivo.zip" "$out/Mivo.identity" "$appSymbols" "$logSymbols" \
  "$out/Mivo.app.dSYM" "$out/mivo-log.dSYM"
mkdir -p "$out"
cp -R "${bundles[0]}" "$out/Mivo.app"
executables=()
for bundle in "${bundles[@]}"; do
  executables+=("$bundle/Contents/MacOS/Mivo")
done
llvm-lipo-14 -create "${executables[@]}" -output "$out/Mivo.app/Contents/MacOS/Mivo"

find "$out/Mivo.app" -type d -exec chmod 0755 {} +
find "$out/Mivo.app" -type f -exec chmod 0644 {} +
chmod 0755 "$out/Mivo.app/Contents/MacOS/Mivo"
find "$out/Mivo.app" -exec touch -h -d "@$epoch" {} +
(cd "$out" && find Mivo.app | LC_ALL=C sort | TZ=UTC zip -q -X -@ Mivo.zip)
touch -d "@$epoch" "$out/Mivo.zip"

writeIdentityRecord "$out/Mivo.identity"

echo "Mivo.app: $out/Mivo.app ($bundleIdentifier $bundleVersion, NODE_OPTIONS '$nodeOptions')"
echo "zip:      $out/Mivo.zip"
# mivo-log, the log reader for support: both slices joined into one
# executable, zipped beside Mivo.zip as build/macos/mivo-log.zip; it is not
# part of the bundle.
rm -f "$out/mivo-log" "$out/mivo-log.zip"
logReaders=()
for slice in "${slices[@]}"; do
  logReaders+=("build-macos-$slice/bin/mivo-log")
done
llvm-lipo-14 -create "${logReaders[@]}" -output "$out/mivo-log"
chmod 0755 "$out/mivo-log"
touch -d "@$epoch" "$out/mivo-log"
(cd "$out" && TZ=UTC zip -q -X mivo-log.zip mivo-log)
touch -d "@$epoch" "$out/mivo-log.zip"
echo "mivo-log: $out/mivo-log.zip (universal executable $out/mivo-log)"
# mivo-seal, which the signing script runs on the Mac: both slices joined.
llvm-lipo-14 -create build-macos-arm64/bin/mivo-seal build-macos-x86_64/bin/mivo-seal \
  -output "$out/mivo-seal"
chmod 0755 "$out/mivo-seal"
touch -d "@$epoch" "$out/mivo-seal"
echo "mivo-seal: $out/mivo-seal (universal executable)"

# The symbols, kept beside the zips for decoding stack traces: each slice's
# executable linked once more from the same objects without -s (ninja's own
# link command, -s left out), dsymutil on that, tools/macos-dsym.py to check
# that its code lies where the shipped slice's does and to give its DWARF the
# shipped slice's UUID; the slices' DWARF joined with lipo.
symbolsOf() { # ninja target, executable under bin/, dSYM to make
  local target=$1 executable=$2 dsym=$3 slice dir link name dwarfs=()
  name=$(basename "$executable")
  for slice in "${slices[@]}"; do
    dir=build-macos-$slice
    link=$(ninja -C "$dir" -t commands "$target" | tail -n 1)
    case $link in
    *" -s "*"-o bin/$executable "*) ;;
    *)
      echo "build-macos: no link of bin/$executable with -s among $dir's commands: $link" >&2
      return 1
      ;;
    esac
    link=${link/ -s / }
    link=${link/"-o bin/$executable "/"-o symbols/$name "}
    rm -rf "$dir/symbols"
    mkdir -p "$dir/symbols"
    (cd "$dir" && eval "$link") >>"$dir/build.log" 2>&1 &&
      dsymutil-14 "$dir/symbols/$name" -o "$dir/symbols/$name.dSYM" >>"$dir/build.log" 2>&1 &&
      tools/macos-dsym.py "$dir/bin/$executable" "$dir/symbols/$name" \
        "$dir/symbols/$name.dSYM/Contents/Resources/DWARF/$name" ||
      { echo "build-macos: the $slice symbols of $name failed; $dir/build.log ends:" >&2
        tail -n 20 "$dir/build.log" >&2; return 1; }
    dwarfs+=("$dir/symbols/$name.dSYM/Contents/Resources/DWARF/$name")
  done
  cp -R "build-macos-${slices[0]}/symbols/$name.dSYM" "$dsym"
  llvm-lipo-14 -create "${dwarfs[@]}" -output "$dsym/Contents/Resources/DWARF/$name"
  find "$dsym" -exec touch -h -d "@$epoch" {} +
}
# The twin link needs Zig's libc++ built unstripped, once per slice and Zig
# cache (minutes); MIVO_DSYM=0 leaves the symbols out, for builds that only
# compare the shipped bytes.
if [ "${MIVO_DSYM:-1}" != 0 ]; then
  symbolsOf mivo_app Mivo.app/Contents/MacOS/Mivo "$appSymbols" || exit 1
  symbolsOf mivo-log mivo-log "$logSymbols" || exit 1
  echo "symbols:  $appSymbols, $logSymbols"
fi
echo "identity: $out/Mivo.identity (commit ${sourceCommit:-none})"
placeholderWarning
