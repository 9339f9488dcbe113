#!/bin/bash
# Signs, notarises and zips Mivo.app and mivo-log on a Mac, for release;
# `--help` says how and in what order. Runs with the bash macOS ships (3.2).
set -euo pipefail

usage() {
  cat <<'EOF'
usage: sign-and-notarize.sh APP IDENTITY NOTARY_PROFILE
Signs, notarises and zips Mivo.app and mivo-log on a Mac, for release.
  APP             the bundle, Resources/ filled (nodejs/node, updater/), with
                  Mivo.identity, mivo-log and mivo-seal beside it
                  (tools/build-macos.sh)
  IDENTITY        "Developer ID Application: Your Company (TEAMID)"
  NOTARY_PROFILE  a profile saved by `xcrun notarytool store-credentials`
Environment: MIVO_NODE_OPTIONS, only without Mivo.identity: the NODE_OPTIONS
the launcher was built with; MIVO_ALLOW_DIRTY=1 signs a build whose record
names uncommitted changes (MIVO_COMMIT=...-dirty), which it otherwise
refuses. Needs Xcode's command-line tools, and the
*.entitlements files beside this script (packaging/macos/ of a clone).
Refuses before signing anything: a placeholder CFBundleIdentifier
(com.example, com.yourcompany, com.mycompany, org.example and below); no
Mach-O nodejs/node, or one that rejects the launcher's NODE_OPTIONS (runs
`node -e 0` with them); updater/ without app.js or package.json; nested
bundles; object files or .dSYM contents (it signs only Mach-O executables,
dylibs and bundles, found by their bytes). Then:
1. Signs nested Mach-O code deepest first (nodejs/node with
   NodeRuntime.entitlements, the rest with none); then seals the launcher
   (mivo-seal Contents/MacOS/Mivo, then mivo-seal --check), since signing
   changes the nested code's bytes; then signs the bundle with
   Mivo.entitlements, and mivo-log with none; each --force --options
   runtime --timestamp.
2. codesign --verify --strict; for each signed file and every slice of it
   (lipo -archs): codesign -dvv --arch must show the runtime flag and a
   timestamp, codesign -d --arch A --entitlements - --xml exactly its set;
   mivo-seal --show must find the signed launcher sealed, --check the seal
   true to the bundle: an unsealed launcher is never handed out.
3. Notarises the bundle (ditto, notarytool submit --wait), staples it,
   validates, spctl --assess; zips it as Mivo-notarized.zip beside APP.
4. Notarises mivo-log's zip: mivo-log-notarized.zip beside APP.
Stops at the first failure, after the tool's own message. The whole release
sequence: packaging/README.md.
EOF
}

case ${1-} in
  -h | --help)
    usage
    exit 0
    ;;
  -*)
    echo "sign-and-notarize: unknown option '$1' (--help says what it takes)" >&2
    exit 2
    ;;
esac
if [ $# -ne 3 ] || [ -z "$2" ] || [ -z "$3" ]; then
  echo "usage: $0 APP IDENTITY NOTARY_PROFILE (--help says more)" >&2
  exit 2
fi
app=${1%/}
identity=$2
profile=$3
here=$(cd "$(dirname "$0")" && pwd)
launcherEntitlements=$here/Mivo.entitlements
runtimeEntitlements=$here/NodeRuntime.entitlements
launcher=$app/Contents/MacOS/Mivo
runtime=$app/Contents/Resources/nodejs/node
updater=$app/Contents/Resources/updater
infoPlist=$app/Contents/Info.plist
record=${app%.app}.identity
mivoLog=$(dirname "$app")/mivo-log
sealTool=$(dirname "$app")/mivo-seal

fail() {
  echo "sign-and-notarize: $*" >&2
  exit 1
}

# Runs a tool; when it fails, says which step it was (the tool has already
# printed why) and stops.
step() {
  local what=$1 status=0
  shift
  "$@" || status=$?
  [ "$status" -eq 0 ] || fail "$what failed: $1 exited with status $status"
}

# The COUNT bytes at OFFSET of FILE as hex, in file order; fewer at its end.
bytesAt() { # file offset count
  od -A n -t x1 -j "$2" -N "$3" "$1" 2>/dev/null | tr -d ' \n'
}

# The unsigned number that hex bytes in file order make, read big- or
# little-endian.
numberOf() { # hex order
  local hex=$1 swapped=""
  if [ "$2" = little ]; then
    while [ -n "$hex" ]; do
      swapped=${hex:0:2}$swapped
      hex=${hex:2}
    done
    hex=$swapped
  fi
  echo $((16#${hex:-0}))
}

# True when the file starts with a Mach-O magic: 32- or 64-bit, either byte
# order, or a universal header with a plausible slice count (a Java class
# file shares 0xcafebabe but has its version numbers there, 45 and up).
isMachO() {
  local head count
  head=$(bytesAt "$1" 0 8)
  case $head in
    feedface* | feedfacf* | cefaedfe* | cffaedfe*) return 0 ;;
    cafebabe???????? | cafebabf????????) count=$(numberOf "${head:8:8}" big) ;;
    bebafeca???????? | bfbafeca????????) count=$(numberOf "${head:8:8}" little) ;;
    *) return 1 ;;
  esac
  [ "$count" -ge 1 ] && [ "$count" -lt 30 ]
}

# The Mach-O file type of the thin image at OFFSET (MH_EXECUTE is 2), or
# "none" when no Mach-O header starts there.
thinFileType() { # file offset
  case $(bytesAt "$1" "$2" 4) in
    feedface | feedfacf) numberOf "$(bytesAt "$1" $(($2 + 12)) 4)" big ;;
    cefaedfe | cffaedfe) numberOf "$(bytesAt "$1" $(($2 + 12)) 4)" little ;;
    *) echo none ;;
  esac
}

# The file type of each slice of a Mach-O file, one a line (one line for a
# thin file).
machOFileTypes() { # file
  local file=$1 head order entry size count i offset
  head=$(bytesAt "$file" 0 8)
  case $head in
    cafebabe*) order=big entry=20 size=4 ;;
    cafebabf*) order=big entry=32 size=8 ;;
    bebafeca*) order=little entry=20 size=4 ;;
    bfbafeca*) order=little entry=32 size=8 ;;
    *)
      thinFileType "$file" 0
      return
      ;;
  esac
  count=$(numberOf "${head:8:8}" "$order")
  i=0
  while [ "$i" -lt "$count" ]; do
    offset=$(numberOf "$(bytesAt "$file" $((8 + i * entry + 8)) "$size")" "$order")
    thinFileType "$file" "$offset"
    i=$((i + 1))
  done
}

# Stops unless every slice of the Mach-O file is an executable (2), a dylib
# (6) or a bundle (8), the kinds of code that are signed and loaded; object
# files and debug symbols are build leftovers that carry no signature.
requireSignableCode() { # file
  local type
  for type in $(machOFileTypes "$1"); do
    case $type in
      2 | 6 | 8) ;;
      1) fail "an object file (Mach-O MH_OBJECT), left over from a build: $1;" \
        "remove it from the bundle: it cannot be signed, and notarisation rejects unsigned code" ;;
      10) fail "debug symbols (Mach-O MH_DSYM, the inside of a .dSYM): $1;" \
        "remove the .dSYM from the bundle: it cannot be signed and nothing in the app uses it" ;;
      none) fail "a universal file with a slice that holds no Mach-O image: $1" ;;
      *) fail "Mach-O file type $type, neither an executable, a dylib nor a bundle: $1;" \
        "remove it from the bundle, or sign it by hand if it must ship" ;;
    esac
  done
}

[ -d "$app/Contents" ] || fail "$app is no bundle: it has no Contents folder"
[ -f "$launcher" ] || fail "the launcher is missing: $launcher"
isMachO "$runtime" ||
  fail "the Node.js runtime is missing or no Mach-O: $runtime (fill Resources before signing)"
[ -f "$updater/app.js" ] || fail "the updater is missing: $updater/app.js (fill Resources before signing)"
# Without a package.json of its own, node looks for one in every folder above
# the bundle: one with "type": "module" there, in a folder an administrator
# or another program can write, turns app.js into an ES module.
[ -f "$updater/package.json" ] ||
  fail "no package.json in $updater/: without one, node takes the package.json of a folder" \
    "above the bundle (its \"type\" decides how app.js loads); ship the updater's own"
[ -f "$mivoLog" ] && isMachO "$mivoLog" ||
  fail "no mivo-log beside the bundle: $mivoLog (unzip build/macos/mivo-log.zip there)"
# The tool that seals the launcher, built for the Mac beside mivo-log.
[ -f "$sealTool" ] && [ -x "$sealTool" ] ||
  fail "no mivo-seal beside the bundle: $sealTool (tools/build-macos.sh makes it in build/macos/):" \
    "a release's launcher must be sealed"
for file in "$launcherEntitlements" "$runtimeEntitlements"; do
  [ -f "$file" ] || fail "entitlements missing: $file"
done
for tool in codesign xcrun spctl ditto plutil lipo arch; do
  command -v "$tool" >/dev/null || fail "$tool not found: this runs on a Mac with Xcode's command-line tools"
done
# Nested bundles would need signing as bundles, which this script does not do.
nestedBundle=$(find "$app/Contents" -mindepth 1 -type d \( -name '*.app' -o -name '*.framework' \
  -o -name '*.xpc' -o -name '*.appex' -o -name '*.plugin' -o -name '*.bundle' \) -print -quit)
[ -z "$nestedBundle" ] || fail "a nested bundle, which this script cannot sign: $nestedBundle"
[ -f "$infoPlist" ] || fail "no Info.plist: $infoPlist"
identifier=$(plutil -extract CFBundleIdentifier xml1 -o - "$infoPlist" |
  sed -n 's:.*<string>\(.*\)</string>.*:\1:p') || identifier=""
[ -n "$identifier" ] || fail "cannot read CFBundleIdentifier from $infoPlist"
# A release under an example identity would tie the users' camera and
# microphone grants to a name that is not ours.
case $(printf '%s' "$identifier" | tr '[:upper:]' '[:lower:]') in
  com.example | com.example.* | com.yourcompany | com.yourcompany.* | com.mycompany | com.mycompany.* | \
    org.example | org.example.*)
    fail "CFBundleIdentifier is $identifier, a placeholder: build again with" \
      "MIVO_BUNDLE_IDENTIFIER set to the product's own (tools/build-macos.sh)"
    ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/mivo-sign.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Nested code, deepest first: a path with more slashes is never inside one
# with fewer.
nested=$work/nested
: >"$nested"
find "$app/Contents" -type f -print0 | while IFS= read -r -d '' file; do
  [ "$file" != "$launcher" ] || continue
  case $file in *$'\n'* | *$'\t'*) fail "a file name with a line feed or tab: $file" ;; esac
  if isMachO "$file"; then
    slashes=${file//[^\/]/}
    printf '%d\t%s\n' "${#slashes}" "$file"
  fi
done | LC_ALL=C sort -t "$(printf '\t')" -k1,1nr -k2,2 | cut -f2- >"$nested"
# All of it judged before the first signature, so that a refusal leaves the
# bundle as it was.
while IFS= read -r file; do
  requireSignableCode "$file"
done <"$nested"
requireSignableCode "$runtime"
requireSignableCode "$mivoLog"

# The NODE_OPTIONS the launcher gives node: the build recorded them beside the
# bundle; MIVO_NODE_OPTIONS stands in for a missing record, and must agree
# with one that is there.
nodeOptions=
recorded=no
dirtyCommit=
if [ -f "$record" ]; then
  while IFS= read -r line; do
    case $line in
      MIVO_NODE_OPTIONS=*)
        nodeOptions=${line#MIVO_NODE_OPTIONS=}
        recorded=yes
        ;;
      MIVO_COMMIT=*-dirty) dirtyCommit=${line#MIVO_COMMIT=} ;;
    esac
  done <"$record"
  [ "$recorded" = yes ] ||
    fail "$record has no line MIVO_NODE_OPTIONS=...: it comes from an older build; build again"
  [ -z "$dirtyCommit" ] || [ "${MIVO_ALLOW_DIRTY:-}" = 1 ] ||
    fail "$record says the bundle was built from uncommitted changes (MIVO_COMMIT=$dirtyCommit):" \
      "a release is built from a commit; build it again from a clean tree"
  if [ -n "${MIVO_NODE_OPTIONS+set}" ] && [ "$MIVO_NODE_OPTIONS" != "$nodeOptions" ]; then
    fail "MIVO_NODE_OPTIONS is '$MIVO_NODE_OPTIONS', but the launcher was built with '$nodeOptions' ($record)"
  fi
elif [ -n "${MIVO_NODE_OPTIONS+set}" ]; then
  nodeOptions=$MIVO_NODE_OPTIONS
else
  fail "no identity record $record: it says which NODE_OPTIONS the launcher gives node;" \
    "copy it from the build beside the bundle, or set MIVO_NODE_OPTIONS to the launcher's value"
fi
# node refuses to start when it does not know an option of NODE_OPTIONS, and
# so would the updater on every launch: try it here, in this Mac's own
# architecture, with an environment as small as the launcher's.
hostArch=$(uname -m)
archTool=$(command -v arch)
status=0
trial=$(env -i HOME="$HOME" TMPDIR="${TMPDIR:-/tmp}" PATH=/usr/bin:/bin:/usr/sbin:/sbin \
  NODE_OPTIONS="$nodeOptions" "$archTool" "-$hostArch" "$runtime" -e 0 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
  [ -z "$trial" ] || echo "$trial" >&2
  fail "the bundle's node ($hostArch) does not start with NODE_OPTIONS='$nodeOptions'" \
    "(exit status $status): bundle a node that accepts them (22.14 or later for the default)," \
    "or build the launcher with MIVO_NODE_OPTIONS that this node takes"
fi
echo "node ($hostArch) starts with NODE_OPTIONS='$nodeOptions'"


# The entitlements file `item` is meant to be signed with; none for nested
# code but the runtime.
intendedEntitlements() {
  case $1 in
    "$app") echo "$launcherEntitlements" ;;
    "$runtime") echo "$runtimeEntitlements" ;;
    *) echo "" ;;
  esac
}

# Entitlements in plutil's XML form (keys sorted, one layout) into `out`;
# nothing for no entitlements: no file, an empty one or an empty dictionary.
canonicalEntitlements() {
  local source=$1 out=$2
  : >"$out"
  [ -n "$source" ] && [ -s "$source" ] || return 0
  step "reading entitlements $source" plutil -convert xml1 -o "$out" "$source"
  if ! grep -q '<key>' "$out"; then
    : >"$out"
  fi
}

# Reads back the entitlements one slice of `item` is signed with and stops
# unless they are exactly those it was meant to get.
checkEntitlements() { # item arch
  local item=$1 arch=$2 intended status=0
  intended=$(intendedEntitlements "$item")
  codesign -d --arch "$arch" --entitlements - --xml "$item" >"$work/signed.entitlements" \
    2>"$work/display" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$work/display" >&2
    fail "codesign -d --arch $arch --entitlements - --xml $item exited with status $status"
  fi
  canonicalEntitlements "$intended" "$work/meant.xml"
  canonicalEntitlements "$work/signed.entitlements" "$work/signed.xml"
  if ! cmp -s "$work/meant.xml" "$work/signed.xml"; then
    echo "entitlements of $item ($arch): - meant (${intended:-none}), + signed" >&2
    diff -u "$work/meant.xml" "$work/signed.xml" >&2 || true
    fail "$item ($arch) is signed with other entitlements than ${intended:-none}"
  fi
}

# Reads back each slice's signature of `item`: `codesign -d` alone shows only
# this Mac's architecture, and each slice carries a signature of its own.
checkSignature() { # item
  local item=$1 executable=$1 archs arch status details flags stamp intended
  [ "$item" != "$app" ] || executable=$launcher
  status=0
  archs=$(lipo -archs "$executable" 2>"$work/display") || status=$?
  if [ "$status" -ne 0 ] || [ -z "$archs" ]; then
    cat "$work/display" >&2
    fail "lipo -archs $executable found no architectures (exit status $status)"
  fi
  for arch in $archs; do
    status=0
    details=$(codesign -dvv --arch "$arch" "$item" 2>&1) || status=$?
    [ "$status" -eq 0 ] ||
      { echo "$details" >&2; fail "codesign -dvv --arch $arch $item exited with status $status"; }
    flags=$(echo "$details" | grep -E '^CodeDirectory .*flags=' | sed 's/.*flags=\([^ ]*\).*/\1/' || true)
    stamp=$(echo "$details" | grep -E '^Timestamp=' || true)
    case $flags in
      *runtime*) ;;
      *)
        echo "$details" >&2
        fail "$item ($arch) is signed without the hardened runtime (flags=${flags:-none})"
        ;;
    esac
    [ -n "$stamp" ] || { echo "$details" >&2; fail "$item ($arch) has no secure timestamp"; }
    checkEntitlements "$item" "$arch"
    intended=$(intendedEntitlements "$item")
    echo "checked $item ($arch): flags=$flags, $stamp, entitlements: $(basename "${intended:-none}")"
  done
}

# Submits a zip to the notary service and waits for its verdict; stops unless
# it is Accepted, saying how to read why.
notarise() { # zip
  local status=0 notary id
  echo "submitting $(basename "$1") to the notary service (this waits for its verdict)"
  notary=$(xcrun notarytool submit "$1" --keychain-profile "$profile" --wait 2>&1) || status=$?
  echo "$notary"
  id=$(echo "$notary" | sed -n 's/^ *id: *//p' | head -n 1)
  if [ "$status" -ne 0 ] || ! echo "$notary" | grep -Eq '^ *status: *Accepted'; then
    [ -z "$id" ] || echo "why: xcrun notarytool log $id --keychain-profile $profile" >&2
    fail "notarisation of $(basename "$1") failed (notarytool exited with status $status)"
  fi
}

# Stops unless mivo-seal finds the launcher sealed and the seal true to the
# bundle's updater and runtime as they are now.
checkSeal() {
  local shown status=0
  shown=$("$sealTool" --show "$launcher" 2>&1) || status=$?
  if [ "$status" -ne 0 ] || printf '%s\n' "$shown" | grep -qi 'not sealed'; then
    [ -z "$shown" ] || echo "$shown" >&2
    fail "the launcher is not sealed ($launcher): a release must run only what it was sealed with;" \
      "refusing to hand it out"
  fi
  step "checking the seal of $launcher against the bundle" "$sealTool" --check "$launcher"
  echo "sealed: $launcher"
}

signed=()
while IFS= read -r file; do
  if [ "$file" = "$runtime" ]; then
    echo "signing $file (NodeRuntime.entitlements)"
    step "signing $file" codesign --force --options runtime --timestamp \
      --entitlements "$runtimeEntitlements" --sign "$identity" "$file"
  else
    echo "signing $file"
    step "signing $file" codesign --force --options runtime --timestamp --sign "$identity" "$file"
  fi
  signed+=("$file")
done <"$nested"

# The seal holds the digests of the updater's files and node's cdhashes:
# taken after their signatures, which change their bytes, and before the
# launcher's, which then covers the seal.
echo "sealing $launcher"
step "sealing $launcher" "$sealTool" "$launcher"
step "checking the seal of $launcher against the bundle" "$sealTool" --check "$launcher"

echo "signing $app (Mivo.entitlements)"
step "signing $app" codesign --force --options runtime --timestamp \
  --entitlements "$launcherEntitlements" --sign "$identity" "$app"
signed+=("$app")

# mivo-log goes out on its own, to support desks: under the product's name
# rather than the file's, so that it is not confused with another mivo-log.
echo "signing $mivoLog"
step "signing $mivoLog" codesign --force --options runtime --timestamp \
  --identifier "$identifier.mivo-log" --sign "$identity" "$mivoLog"
signed+=("$mivoLog")

step "verifying $app" codesign --verify --strict --deep --verbose=2 "$app"
step "verifying $mivoLog" codesign --verify --strict --verbose=2 "$mivoLog"
for item in "${signed[@]}"; do
  checkSignature "$item"
done
checkSeal

submission=$work/Mivo.zip
step "zipping $app for notarisation" ditto -c -k --keepParent "$app" "$submission"
notarise "$submission"
step "stapling $app" xcrun stapler staple "$app"
step "validating the staple of $app" xcrun stapler validate "$app"
step "assessing $app" spctl --assess --type execute --verbose=2 "$app"

out=$(cd "$(dirname "$app")" && pwd)
zip=$out/Mivo-notarized.zip
rm -f "$zip"
step "zipping $app" ditto -c -k --keepParent "$app" "$zip"
echo "signed, notarised and stapled: $app"

# A bare executable takes no stapled ticket: Gatekeeper asks Apple's service
# for it when the tool first runs, so the zip handed out is the one notarised.
logZip=$out/mivo-log-notarized.zip
step "zipping $mivoLog for notarisation" ditto -c -k --keepParent "$mivoLog" "$work/mivo-log.zip"
notarise "$work/mivo-log.zip"
rm -f "$logZip"
mv "$work/mivo-log.zip" "$logZip"
echo "signed and notarised: $mivoLog"
echo "zip: $logZip"
echo "zip: $zip"
