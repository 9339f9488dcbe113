#!/bin/bash
# Signs, notarises and zips Mivo.app on a Mac, for release; `--help` says how
# and in what order. Runs with the bash macOS ships (3.2).
set -euo pipefail

usage() {
  cat <<'EOF'
usage: sign-and-notarize.sh APP IDENTITY NOTARY_PROFILE
Signs, notarises and zips Mivo.app on a Mac, for release.

  APP             the bundle, Resources/ already filled (nodejs/node, updater/)
  IDENTITY        "Developer ID Application: Your Company (TEAMID)"
  NOTARY_PROFILE  a profile saved by `xcrun notarytool store-credentials`

Needs Xcode's command-line tools, and Mivo.entitlements and
NodeRuntime.entitlements beside this script (packaging/macos/ of a clone).

Refuses, before signing anything, a bundle whose CFBundleIdentifier is still
the placeholder com.example.* (build it with MIVO_BUNDLE_IDENTIFIER set), one
without a Mach-O runtime at Contents/Resources/nodejs/node, and one holding
nested bundles (*.app, *.framework and the like). Then:
1. Signs every Mach-O file under Contents/ but the launcher, found by its
   magic, deepest paths first: the Node.js runtime with
   NodeRuntime.entitlements, the rest (add-ons, dylibs, helpers) with none.
2. Signs the bundle, and so the launcher, with Mivo.entitlements. Every
   signature: --force --options runtime --timestamp.
3. codesign --verify --strict --deep; then for each signed file and the
   bundle: codesign -dvv must show the runtime flag and a timestamp, and
   codesign -d --entitlements - --xml must give back exactly the
   entitlements it was meant to get (none for nested code but the runtime).
4. Zips the bundle with ditto, notarytool submit --wait, stapler staple,
   stapler validate, spctl --assess.
5. Zips the stapled bundle as Mivo-notarized.zip beside APP (ditto keeps
   modes and links) and prints its path.
Stops at the first failure or difference, after the tool's own message.
packaging/README.md has the whole sequence, from CI's Mivo.zip on.
EOF
}

case ${1-} in
  -h | --help)
    usage
    exit 0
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
infoPlist=$app/Contents/Info.plist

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

# True when the file starts with a Mach-O magic: 32- or 64-bit, either byte
# order, or a universal header with a plausible slice count (a Java class
# file shares 0xcafebabe but has its version numbers there, 45 and up).
isMachO() {
  local head count
  head=$(od -A n -t x1 -N 8 "$1" 2>/dev/null | tr -d ' \n')
  case $head in
    feedface* | feedfacf* | cefaedfe* | cffaedfe*) return 0 ;;
    cafebabe???????? | cafebabf????????) count=$((16#${head:8:8})) ;;
    bebafeca???????? | bfbafeca????????)
      count=$((16#${head:14:2}${head:12:2}${head:10:2}${head:8:2}))
      ;;
    *) return 1 ;;
  esac
  [ "$count" -ge 1 ] && [ "$count" -lt 30 ]
}

[ -d "$app/Contents" ] || fail "$app is no bundle: it has no Contents folder"
[ -f "$launcher" ] || fail "the launcher is missing: $launcher"
isMachO "$runtime" ||
  fail "the Node.js runtime is missing or no Mach-O: $runtime (fill Resources before signing)"
for file in "$launcherEntitlements" "$runtimeEntitlements"; do
  [ -f "$file" ] || fail "entitlements missing: $file"
done
for tool in codesign xcrun spctl ditto plutil; do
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
# A release under the example identity would tie the users' camera and
# microphone grants to a name that is not ours.
case $(printf '%s' "$identifier" | tr '[:upper:]' '[:lower:]') in
  com.example | com.example.*)
    fail "CFBundleIdentifier is $identifier, the placeholder: build again with" \
      "MIVO_BUNDLE_IDENTIFIER set to the product's own (tools/build-macos.sh)"
    ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/mivo-sign.XXXXXX")
trap 'rm -rf "$work"' EXIT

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

# Reads back the entitlements `item` is signed with and stops unless they are
# exactly those it was meant to get.
checkEntitlements() {
  local item=$1 intended status=0
  intended=$(intendedEntitlements "$item")
  codesign -d --entitlements - --xml "$item" >"$work/signed.entitlements" 2>"$work/display" ||
    status=$?
  if [ "$status" -ne 0 ]; then
    cat "$work/display" >&2
    fail "codesign -d --entitlements - --xml $item exited with status $status"
  fi
  canonicalEntitlements "$intended" "$work/meant.xml"
  canonicalEntitlements "$work/signed.entitlements" "$work/signed.xml"
  if ! cmp -s "$work/meant.xml" "$work/signed.xml"; then
    echo "entitlements of $item: - meant (${intended:-none}), + signed" >&2
    diff -u "$work/meant.xml" "$work/signed.xml" >&2 || true
    fail "$item is signed with other entitlements than ${intended:-none}"
  fi
}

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

echo "signing $app (Mivo.entitlements)"
step "signing $app" codesign --force --options runtime --timestamp \
  --entitlements "$launcherEntitlements" --sign "$identity" "$app"
signed+=("$app")

step "verifying $app" codesign --verify --strict --deep --verbose=2 "$app"
for item in "${signed[@]}"; do
  status=0
  details=$(codesign -dvv "$item" 2>&1) || status=$?
  [ "$status" -eq 0 ] || { echo "$details" >&2; fail "codesign -dvv $item exited with status $status"; }
  flags=$(echo "$details" | grep -E '^CodeDirectory .*flags=' | sed 's/.*flags=\([^ ]*\).*/\1/' || true)
  stamp=$(echo "$details" | grep -E '^Timestamp=' || true)
  case $flags in
    *runtime*) ;;
    *) echo "$details" >&2; fail "$item is signed without the hardened runtime (flags=${flags:-none})" ;;
  esac
  [ -n "$stamp" ] || { echo "$details" >&2; fail "$item has no secure timestamp"; }
  checkEntitlements "$item"
  intended=$(intendedEntitlements "$item")
  echo "checked $item: flags=$flags, $stamp, entitlements: $(basename "${intended:-none}")"
done

submission=$work/Mivo.zip
step "zipping $app for notarisation" ditto -c -k --keepParent "$app" "$submission"
echo "submitting to the notary service (this waits for its verdict)"
status=0
notary=$(xcrun notarytool submit "$submission" --keychain-profile "$profile" --wait 2>&1) || status=$?
echo "$notary"
id=$(echo "$notary" | sed -n 's/^ *id: *//p' | head -n 1)
if [ "$status" -ne 0 ] || ! echo "$notary" | grep -Eq '^ *status: *Accepted'; then
  [ -z "$id" ] || echo "why: xcrun notarytool log $id --keychain-profile $profile" >&2
  fail "notarisation failed (notarytool exited with status $status)"
fi
step "stapling $app" xcrun stapler staple "$app"
step "validating the staple of $app" xcrun stapler validate "$app"
step "assessing $app" spctl --assess --type execute --verbose=2 "$app"

zip=$(cd "$(dirname "$app")" && pwd)/Mivo-notarized.zip
rm -f "$zip"
step "zipping $app" ditto -c -k --keepParent "$app" "$zip"
echo "signed, notarised and stapled: $app"
echo "zip: $zip"
