#!/usr/bin/env bash
#   tools/macos-node.sh [--version V] APP
#
# Puts the official Node.js build for macOS into the bundle APP (a Mivo.app
# from tools/build-macos.sh), as one universal file for both kinds of Mac, at
# APP/Contents/Resources/nodejs/node. Runs on a Mac or on Linux. In order:
#   1. downloads with curl, from https://nodejs.org/dist/vV/, the archives
#      node-vV-darwin-arm64.tar.gz and node-vV-darwin-x64.tar.gz, and
#      SHASUMS256.txt and SHASUMS256.txt.asc;
#   2. checks the signature of SHASUMS256.txt.asc, and that it signs exactly
#      SHASUMS256.txt, when gpg and Node.js's release keys are there: with
#      MIVO_NODE_KEYRING a keyring that holds those keys alone (for example
#      gpg/pubring.kbx of a clone of github.com/nodejs/release-keys), else
#      gpg's own keyring; a bad signature stops it, and when no key or no gpg
#      is there it says plainly that the signature was not checked;
#   3. checks both archives against SHASUMS256.txt: a missing or wrong
#      checksum stops it;
#   4. takes bin/node out of each, requires an arm64 executable of the first
#      and an x86_64 one of the second, joins them with lipo (llvm-lipo-14 on
#      Linux), and requires the result to hold exactly those two;
#   5. requires each slice's minimum macOS (LC_BUILD_VERSION minos, or
#      LC_VERSION_MIN_MACOSX) to be no later than APP's
#      LSMinimumSystemVersion, so that node runs wherever the app does;
#   6. installs it with mode 755, replacing what was there, and on a Mac runs
#      it once (node --version must print vV), with the NODE_OPTIONS the
#      launcher gives it.
# Before any download, when the build's record lies beside APP (Mivo.identity
# beside Mivo.app), it refuses a version that does not take the recorded
# NODE_OPTIONS' --disable-sigusr1 (22.14 or later, 23.7 or later, or 24 on).
# Any check that fails stops it before APP is changed, with a line saying
# which, and status 1; a wrong command line gets status 2.
#
# V is the Node.js version, three numbers (a leading v is taken), by default
# the one pinned in tools/node-version, which the tests run the updater with.
# Environment: MIVO_NODE_KEYRING (above). The downloads go to a temporary
# folder (in TMPDIR), removed at the end; nothing is kept for a next run.
set -euo pipefail

refuse() {
  echo "macos-node: $*; tools/macos-node.sh --help says what it takes" >&2
  exit 2
}
stop() {
  echo "macos-node: $*" >&2
  exit 1
}

tools=$(cd "$(dirname "$0")" && pwd)
version=
app=
while [ $# -gt 0 ]; do
  case $1 in
  -h | --help)
    sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p;}' "$0"
    echo "The pinned version now: $(sed -n '/^[0-9]/p' "$tools/node-version")."
    exit 0
    ;;
  --version)
    [ $# -ge 2 ] || refuse "--version needs a version, like 22.24.0"
    version=$2
    shift
    ;;
  --version=*) version=${1#--version=} ;;
  -*) refuse "unknown option '$1'" ;;
  *)
    [ -z "$app" ] || refuse "one APP only; got '$app' and '$1'"
    app=$1
    ;;
  esac
  shift
done
[ -n "$app" ] || refuse "no APP given (the Mivo.app to put node into)"
version=${version:-$(sed -n '/^[0-9]/p' "$tools/node-version")}
version=${version#v}
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || refuse "version '$version': expected three numbers, like 22.24.0"

app=${app%/}
# The options the launcher gives node, from the record the build left beside
# the bundle: node refuses to start on an option it does not know, and only
# the signing script on a Mac would say so otherwise.
record=${app%.app}.identity
nodeOptions=
if [ -f "$record" ]; then
  nodeOptions=$(sed -n 's/^MIVO_NODE_OPTIONS=//p' "$record" | head -n 1)
  IFS=. read -r major minor _ <<<"$version"
  if [[ " $nodeOptions " == *" --disable-sigusr1 "* ]] &&
    ! { [ "$major" -ge 24 ] || { [ "$major" -eq 23 ] && [ "$minor" -ge 7 ]; } ||
      { [ "$major" -eq 22 ] && [ "$minor" -ge 14 ]; }; }; then
    stop "node v$version does not take --disable-sigusr1, which the launcher gives it (MIVO_NODE_OPTIONS in" \
      "$record): it needs 22.14 or later on the 22 line, 23.7 or later on 23, or any 24 or later"
  fi
fi

plist=$app/Contents/Info.plist
[ -f "$plist" ] || stop "$app is not an application bundle: no Contents/Info.plist"
# Info.plist as the build writes it: XML, the value on the line after its key.
appMinimum=$(awk 'found { gsub(/.*<string>|<\/string>.*/, ""); print; exit }
  /<key>LSMinimumSystemVersion<\/key>/ { found = 1 }' "$plist")
[[ "$appMinimum" =~ ^[0-9]+(\.[0-9]+){0,2}$ ]] ||
  stop "$plist holds no LSMinimumSystemVersion (found '$appMinimum')"

if [ "$(uname -s)" = Darwin ]; then
  lipo=lipo
  loadCommands() { otool -arch "$2" -l "$1"; } # file arch
else
  "$tools/setup.sh" curl llvm-14 >&2
  lipo=llvm-lipo-14
  loadCommands() { llvm-objdump-14 --macho --private-headers --arch="$2" "$1"; }
fi
command -v curl >/dev/null || stop "no curl on PATH"
command -v "$lipo" >/dev/null || stop "no $lipo on PATH (a Mac: Xcode's command-line tools)"
if command -v sha256sum >/dev/null; then
  sha256() { sha256sum "$1" | cut -d' ' -f1; }
else
  sha256() { shasum -a 256 "$1" | cut -d' ' -f1; }
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mivo-node.XXXXXX")
# The copy on its way into the bundle, removed if the script stops first.
partial=
trap 'rm -rf "$work"; [ -z "$partial" ] || rm -f "$partial"' EXIT
base=https://nodejs.org/dist/v$version
archive() { echo "node-v$version-darwin-$1.tar.gz"; } # arm64 | x64

for file in SHASUMS256.txt SHASUMS256.txt.asc "$(archive arm64)" "$(archive x64)"; do
  echo "macos-node: fetching $base/$file"
  curl -fsSL --proto '=https' --retry 2 -o "$work/$file" "$base/$file" ||
    stop "could not download $base/$file (curl status $?): is v$version a Node.js release?"
done

# The signature: a signed text that is not SHASUMS256.txt byte for byte
# vouches for nothing we use. With MIVO_NODE_KEYRING the check was asked
# for, so a signer outside that keyring stops it; with gpg's own keyring it
# is only said.
checkSignature() {
  local status verifier keys signer key
  if [ -n "${MIVO_NODE_KEYRING:-}" ]; then
    [ -f "$MIVO_NODE_KEYRING" ] || stop "MIVO_NODE_KEYRING names no file: $MIVO_NODE_KEYRING"
    command -v gpgv >/dev/null || stop "MIVO_NODE_KEYRING is set, but there is no gpgv to check with"
    keys="the keys of $MIVO_NODE_KEYRING"
    verifier=(gpgv --keyring "$(cd "$(dirname "$MIVO_NODE_KEYRING")" && pwd)/$(basename "$MIVO_NODE_KEYRING")"
      --status-fd 1 --output "$work/signed.txt")
  elif command -v gpg >/dev/null; then
    keys="gpg's keyring"
    # --decrypt of a clear-signed text checks it and writes what it signs.
    verifier=(gpg --batch --no-auto-key-retrieve --status-fd 1 --output "$work/signed.txt" --decrypt)
  else
    echo "macos-node: WARNING: signature NOT checked: no gpg here;" \
      "the checksums are those of SHASUMS256.txt as downloaded over https"
    return
  fi
  status=$("${verifier[@]}" "$work/SHASUMS256.txt.asc" 2>"$work/gpg.err") || true
  if grep -q '^\[GNUPG:\] VALIDSIG ' <<<"$status" && grep -q '^\[GNUPG:\] GOODSIG ' <<<"$status"; then
    cmp -s "$work/signed.txt" "$work/SHASUMS256.txt" ||
      stop "SHASUMS256.txt.asc signs a text other than SHASUMS256.txt: not using either"
    signer=$(sed -n 's/^\[GNUPG:\] GOODSIG [0-9A-F]* //p' <<<"$status" | head -n 1)
    key=$(awk '$2 == "VALIDSIG" { print $NF; exit }' <<<"$status")
    echo "macos-node: signature good: SHASUMS256.txt signed by $signer (key $key, from $keys)"
  elif grep -Eq '^\[GNUPG:\] NO_PUBKEY ' <<<"$status" && ! grep -Eq '^\[GNUPG:\] (BADSIG|GOODSIG) ' <<<"$status"; then
    key=$(awk '$2 == "NO_PUBKEY" { print $3; exit }' <<<"$status")
    [ -z "${MIVO_NODE_KEYRING:-}" ] ||
      stop "SHASUMS256.txt.asc is signed by key $key, which is not among $keys"
    echo "macos-node: WARNING: signature NOT checked: the key that signed SHASUMS256.txt.asc ($key) is not in" \
      "$keys; set MIVO_NODE_KEYRING to Node.js's release keys (github.com/nodejs/release-keys, gpg/pubring.kbx)"
  else
    stop "the signature of SHASUMS256.txt.asc does not hold ($keys): $(tr '\n' ' ' <"$work/gpg.err")"
  fi
}
checkSignature

for arch in arm64 x64; do
  name=$(archive "$arch")
  expected=$(awk -v name="$name" '$2 == name || $2 == "*" name { print $1; exit }' "$work/SHASUMS256.txt")
  [ -n "$expected" ] || stop "SHASUMS256.txt has no checksum for $name"
  actual=$(sha256 "$work/$name")
  [ "$actual" = "$expected" ] ||
    stop "$name has SHA-256 $actual, SHASUMS256.txt says $expected: a damaged or altered download; nothing installed"
  echo "macos-node: checksum good: $name"
done

# The slice each archive must hold, as lipo names it; and its minimum macOS.
sliceOf() { case $1 in arm64) echo arm64 ;; x64) echo x86_64 ;; esac; }
minimumOf() { # file arch
  loadCommands "$1" "$2" 2>/dev/null | awk '
    $1 == "cmd" { build = ($2 == "LC_BUILD_VERSION"); old = ($2 == "LC_VERSION_MIN_MACOSX") }
    build && $1 == "minos" { print $2; exit }
    old && $1 == "version" { print $2; exit }'
}
# Whether version $1 is no later than $2 (numbers compared one by one).
notLater() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(a, x, "."); m = split(b, y, ".")
    for (i = 1; i <= (n > m ? n : m); i++) {
      if (x[i] + 0 < y[i] + 0) exit 0
      if (x[i] + 0 > y[i] + 0) exit 1
    }
    exit 0 }'
}

thins=()
for arch in arm64 x64; do
  name=$(archive "$arch")
  member=node-v$version-darwin-$arch/bin/node
  mkdir -p "$work/$arch"
  tar -xzf "$work/$name" -C "$work/$arch" "$member" 2>"$work/tar.err" ||
    stop "$name holds no $member: $(head -n 1 "$work/tar.err")"
  thin=$work/$arch/$member
  [ -f "$thin" ] && [ ! -L "$thin" ] || stop "$member in $name is not a plain file"
  slice=$(sliceOf "$arch")
  found=$("$lipo" -archs "$thin" 2>/dev/null | xargs) || found=
  [ "$found" = "$slice" ] ||
    stop "$member in $name is for '${found:-no Mach-O architecture}', not $slice alone: the $slice slice is missing"
  thins+=("$thin")
done

universal=$work/node
"$lipo" -create "${thins[@]}" -output "$universal" || stop "$lipo could not join the two slices"
found=$("$lipo" -archs "$universal" | tr ' ' '\n' | sed '/^$/d' | sort | xargs)
[ "$found" = "arm64 x86_64" ] || stop "the joined node holds '$found', not arm64 and x86_64"
for slice in arm64 x86_64; do
  minimum=$(minimumOf "$universal" "$slice")
  [ -n "$minimum" ] || stop "the $slice slice of node names no minimum macOS"
  notLater "$minimum" "$appMinimum" ||
    stop "node v$version's $slice slice needs macOS $minimum, later than the app's $appMinimum" \
      "(LSMinimumSystemVersion): it would not start on every Mac the app runs on; use a node of a line" \
      "built for $appMinimum, or raise the app's minimum"
  echo "macos-node: $slice slice: macOS $minimum and later (the app: $appMinimum)"
done

chmod 0755 "$universal"
if [ "$(uname -s)" = Darwin ]; then
  ran=$(env -i HOME="$HOME" PATH=/usr/bin:/bin NODE_OPTIONS="$nodeOptions" "$universal" --version 2>&1) ||
    stop "node does not run here with the launcher's NODE_OPTIONS '$nodeOptions': $ran"
  [ "$ran" = "v$version" ] || stop "node --version printed '$ran', not v$version"
  echo "macos-node: runs here: $ran"
fi
target=$app/Contents/Resources/nodejs/node
mkdir -p "$(dirname "$target")"
# Into place in one rename: the bundle never holds half a node.
partial=$target.partial
cp "$universal" "$partial"
mv -f "$partial" "$target"
partial=
echo "macos-node: installed node v$version ($found) at $target"
