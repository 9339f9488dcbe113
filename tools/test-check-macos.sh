#!/usr/bin/env bash
# Tests tools/check-macos.sh against the Mivo.app that tools/build-macos.sh
# made (build/macos/Mivo.app), so run that first:
#   - a copy as built passes;
#   - copies damaged here, after signing, each fail, and the first failure
#     says why and names the page: a byte of arm64 code flipped, the
#     signature zeroed, the signature cut short (the universal header's size
#     fixed to match), a CodeDirectory one code slot short of its code limit;
#   - copies whose x86_64 slice (unsigned as built) has its seal slot marked
#     sealed, a second marker, or none each fail, naming the slice;
#   - an executable Zig's linker signs with entitlements has them sealed by
#     special slot -5, and fails once a byte of them changes;
#   - tools/build-macos.sh refuses an identifier or a version macOS would not
#     take, and a second argument, before it builds anything;
#   - a bundle built with another identity passes as it is, its record beside
#     it; with MIVO_BUNDLE_IDENTIFIER or MIVO_VERSION asking for another
#     identity it fails, naming the key and who asked for what, and so it
#     does without its record or with a record that says otherwise;
#   - the record holds MIVO_NODE_OPTIONS (the default), and the check fails
#     without it or when MIVO_NODE_OPTIONS asks for other options;
#   - that build says nothing of a placeholder; one with the default
#     identifier warns at its start and at its end.
#
#   tools/test-check-macos.sh
#
# The identity builds go to a temporary directory; they reuse the slices'
# build trees (build-macos-arm64, build-macos-x86_64), the last one with the
# default identity. The checks of bundles run side by side, one a core, each
# on a copy of its own; their results are reported in order. Exits non-zero
# when a case fails; the last line is the verdict.
set -uo pipefail
case ${1-} in
-h | --help)
  sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"
  exit 0
  ;;
?*)
  echo "test-check-macos: takes no arguments, not '$1'; --help says what it does" >&2
  exit 2
  ;;
esac
cd "$(dirname "$0")/.."
source tools/pass-fail.sh
tools/setup.sh python3 || exit 1

built=build/macos/Mivo.app
if [ ! -f "$built/Contents/MacOS/Mivo" ]; then
  echo "test-check-macos: no $built; tools/build-macos.sh makes it" >&2
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/mivo-check-test.XXXXXX")
# Checks still running in the background (the script stopped early) end first.
trap 'kill $(jobs -p) 2>/dev/null; wait; rm -rf "$work"' EXIT

# Damages the arm64 slice of an executable (universal or arm64 alone) in
# place, reading the Mach-O on its own (not with the checker under test);
# prints the page the first failure must name, if any.
damage() { # executable how
  python3 - "$1" "$2" <<'EOF'
import struct, sys

path, how = sys.argv[1:]
data = bytearray(open(path, "rb").read())
magic, count = struct.unpack_from(">II", data, 0)
if how.startswith("slot-"):
    # The seal slot of the x86_64 slice, which the build leaves unsigned.
    marker = b"MIVO-SEAL-SLOT\0\x01"
    slices = [struct.unpack_from(">iiIII", data, entry)[:4] for entry in range(8, 8 + 20 * count, 20)]
    base, size = next((base, size) for cputype, _, base, size in slices if cputype == 0x01000007)
    slot = data.find(marker, base, base + size)
    if slot < 0:
        sys.exit("no seal slot in the x86_64 slice")
    if how == "slot-sealed":
        data[slot + len(marker)] = 1
    elif how == "slot-twice":
        second = slot + 4096 if slot + 4096 + len(marker) <= base + size else slot - len(marker)
        data[second:second + len(marker)] = marker
    elif how == "slot-missing":
        data[slot] ^= 0xFF
    else:
        sys.exit(f"no damage called {how}")
    open(path, "wb").write(data)
    sys.exit(0)
if magic == 0xCAFEBABE:
    for entry in range(8, 8 + 20 * count, 20):
        cputype, _, base, size, _ = struct.unpack_from(">iiIII", data, entry)
        if cputype == 0x0100000C:
            break
    else:
        sys.exit("no arm64 slice")
else:
    assert struct.unpack_from("<Ii", data, 0) == (0xFEEDFACF, 0x0100000C), "not an arm64 executable"
    entry, base, size = None, 0, len(data)

ncmds = struct.unpack_from("<I", data, base + 16)[0]
offset, text, signature = base + 32, None, None
for _ in range(ncmds):
    cmd, cmdsize = struct.unpack_from("<II", data, offset)
    if cmd == 0x19:  # LC_SEGMENT_64: its sections follow, 80 bytes each
        for section in range(offset + 72, offset + 72 + 80 * struct.unpack_from("<I", data, offset + 64)[0], 80):
            if data[section:section + 16].rstrip(b"\0") == b"__text":
                text = struct.unpack_from("<Q", data, section + 40)[0], struct.unpack_from("<I", data, section + 48)[0]
    elif cmd == 0x1D:  # LC_CODE_SIGNATURE
        signature = struct.unpack_from("<II", data, offset + 8)
    offset += cmdsize
dataoff, datasize = signature
superblob = base + dataoff
index = [struct.unpack_from(">II", data, superblob + 12 + 8 * n) for n in range(struct.unpack_from(">I", data, superblob + 8)[0])]
directory = superblob + dict(index)[0]
hash_offset = struct.unpack_from(">I", data, directory + 16)[0]
code_slots = struct.unpack_from(">I", data, directory + 28)[0]
hash_size, page_shift = data[directory + 36], data[directory + 39]

if how == "flip-code":
    text_size, text_offset = text
    where = text_offset + text_size // 2
    data[base + where] ^= 0xFF
    print(where >> page_shift)
elif how == "zero-signature":
    data[superblob:superblob + datasize] = bytes(datasize)
elif how == "truncate-signature":
    assert base + size == len(data), "the arm64 slice is not the file's last"
    kept = datasize // 2
    del data[superblob + kept:]
    struct.pack_into(">I", data, entry + 12, dataoff + kept)
    print((superblob + kept - directory - hash_offset) // hash_size)  # the first code slot lost
elif how == "drop-code-slot":
    struct.pack_into(">I", data, directory + 28, code_slots - 1)
    print(code_slots - 1)
elif how == "flip-entitlements":
    entitlements = superblob + dict(index)[5]
    data[entitlements + struct.unpack_from(">I", data, entitlements + 4)[0] // 2] ^= 0x20
elif how != "none":
    sys.exit(f"no damage called {how}")
open(path, "wb").write(data)
EOF
}

# name | damage | the first failure's text, an extended regex in which PAGE
# stands for the page the damage printed; empty: the copy must pass
damageCases=(
  "as built|none|"
  "one byte of arm64 code flipped after signing|flip-code|signature: arm64 slice, page PAGE \(bytes 0x[0-9a-f]+ to 0x[0-9a-f]+\): SHA-256 [0-9a-f]+\.\.\., its code slot holds [0-9a-f]+\.\.\."
  "signature zeroed, its size kept|zero-signature|signature: arm64 slice, every page unverifiable: SuperBlob magic 0x00000000 at slice offset 0x[0-9a-f]+, expected 0xfade0cc0"
  "signature cut in half, universal header's size fixed|truncate-signature|signature: arm64 slice, pages PAGE to [0-9]+: no hash, signature cut short: LC_CODE_SIGNATURE gives [0-9]+ bytes at 0x[0-9a-f]+, the slice ends after [0-9]+ of them"
  "CodeDirectory one code slot short of its code limit|drop-code-slot|signature: arm64 slice, page PAGE: no hash; the CodeDirectory has PAGE code slots, its code limit 0x[0-9a-f]+ needs [0-9]+ of [0-9]+ bytes"
  "x86_64 seal slot marked sealed|slot-sealed|seal slot: x86_64 slice: the seal slot at 0x[0-9a-f]+ is sealed \(state byte 1\); a build leaves it unsealed"
  "a second seal slot marker in the x86_64 slice|slot-twice|seal slot: x86_64 slice: the seal slot's marker 2 times \(at 0x[0-9a-f]+, 0x[0-9a-f]+\), expected once"
  "no seal slot marker in the x86_64 slice|slot-missing|seal slot: x86_64 slice: the seal slot's marker 0 times, expected once"
)

# The bundle checks run side by side, as many at once as the machine has
# cores (each is a chain of short Python runs, one core's work): startCheck
# starts one in the background, its output and exit status into files;
# judgeChecks waits for all of them and compares each one's verdict and first
# failure with its expectation, in the order they were started, showing the
# check's output on a mismatch. Every check gets a bundle of its own.
cores=$(nproc 2>/dev/null || echo 1)
checks=$work/checks
mkdir -p "$checks"
checkNames=()
checkExpected=()
startCheck() { # name bundle expected-first-failure-regex (empty: pass)
  local index=${#checkNames[@]}
  checkNames+=("$1")
  checkExpected+=("$3")
  while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do
    wait -n
  done
  {
    tools/check-macos.sh "$2" >"$checks/$index.out" 2>&1
    echo $? >"$checks/$index.status"
  } &
}

judgeChecks() {
  local index name expected output status first
  wait
  for index in "${!checkNames[@]}"; do
    name=${checkNames[$index]}
    expected=${checkExpected[$index]}
    output=$(cat "$checks/$index.out")
    status=$(cat "$checks/$index.status" 2>/dev/null || echo "none (the check did not finish)")
    first=$(grep -m1 '^FAIL  ' <<<"$output" | sed 's/^FAIL  //')
    if [ -z "$expected" ] && [ "$status" = 0 ] && [ -z "$first" ]; then
      pass "$name: passes"
    elif [ -n "$expected" ] && [ "$status" != 0 ] && [[ "$first" =~ ^$expected$ ]]; then
      pass "$name: fails with: $first"
    else
      fail "$name: exit status $status, first failure '${first:-none}', expected '${expected:-none}'; the check said:"
      sed 's/^/      | /' <<<"$output"
    fi
  done
  rm -f "$checks"/*
  checkNames=()
  checkExpected=()
}

index=0
for entry in "${damageCases[@]}"; do
  IFS='|' read -r name how expected <<<"$entry"
  index=$((index + 1))
  copy=$work/damage-$index/Mivo.app
  mkdir -p "${copy%/*}"
  cp -a "$built" "$copy"
  cp -a "${built%.app}.identity" "${copy%.app}.identity"
  if ! page=$(damage "$copy/Contents/MacOS/Mivo" "$how"); then
    fail "$name: could not damage the copy"
    continue
  fi
  startCheck "$name" "$copy" "${expected//PAGE/$page}"
done
judgeChecks

# Special slots, on an executable Zig's linker signs with entitlements (the
# bundle's executable has none): sealed as built, not once they change.
sealed=$work/entitled
printf 'int main(void) { return 0; }\n' >"$work/entitled.c"
if ! zig=$(tools/zig-toolchain.sh) ||
  ! ZIG_GLOBAL_CACHE_DIR=$work/zig-global-cache ZIG_LOCAL_CACHE_DIR=$work/zig-local-cache \
    "$zig" build-exe -target aarch64-macos.11.0 -lc --entitlements packaging/macos/Mivo.entitlements \
    -femit-bin="$sealed" "$work/entitled.c" >"$work/entitled.log" 2>&1; then
  cat "$work/entitled.log"
  fail "could not link an executable with entitlements"
else
  # damage | the checker's first failure; undamaged, the line that says what is sealed
  sealedCases=(
    "none|ok arm64 slice: special slots sealing: entitlements"
    "flip-entitlements|FAIL arm64 slice: special slot -5 does not match the entitlements"
  )
  for entry in "${sealedCases[@]}"; do
    IFS='|' read -r how expected <<<"$entry"
    cp "$sealed" "$sealed.$how"
    damage "$sealed.$how" "$how" >/dev/null
    output=$(python3 tools/check_codesign.py --require-signed arm64 "$sealed.$how" 2>&1)
    status=$?
    if [ "$how" = none ]; then
      first=$(grep -m1 -e '^FAIL ' -e 'special slots' <<<"$output")
    else
      first=$(grep -m1 '^FAIL ' <<<"$output")
    fi
    if [ "$first" = "$expected" ] && [ "$((status != 0))" -eq "$([ "$how" = none ] && echo 0 || echo 1)" ]; then
      pass "entitlements embedded by the linker, damage $how: $first"
    else
      fail "entitlements embedded by the linker, damage $how: exit status $status, '${first:-nothing}', expected '$expected'; the checker said:"
      sed 's/^/      | /' <<<"$output"
    fi
  done
fi

# Identity. What build-macos.sh must refuse before it builds anything.
# variable=value (or nothing) | arguments after OUT | the start of its message
refusedCases=(
  "MIVO_BUNDLE_IDENTIFIER=com.example/mivo||MIVO_BUNDLE_IDENTIFIER 'com.example/mivo': expected a reverse-DNS name"
  "MIVO_BUNDLE_IDENTIFIER=mivo||MIVO_BUNDLE_IDENTIFIER 'mivo': expected a reverse-DNS name"
  "MIVO_BUNDLE_IDENTIFIER=com.example.<mivo>||MIVO_BUNDLE_IDENTIFIER 'com.example.<mivo>': expected a reverse-DNS name"
  "MIVO_VERSION=1.2.3.4||MIVO_VERSION '1.2.3.4': expected one to three numbers"
  "MIVO_VERSION=v2||MIVO_VERSION 'v2': expected one to three numbers"
  "MIVO_NODE_OPTIONS=-x||MIVO_NODE_OPTIONS '-x': expected node options as --name or --name=value"
  "MIVO_NODE_OPTIONS=--require='/tmp/x.js'||MIVO_NODE_OPTIONS '--require='/tmp/x.js'': expected node options"
  "|extra|build-macos: one argument at most, OUT (the folder for Mivo.app); got 2: "
)
for entry in "${refusedCases[@]}"; do
  IFS='|' read -r assignment extra message <<<"$entry"
  output=$(env $assignment tools/build-macos.sh "$work/refused" $extra 2>&1)
  status=$?
  if [ "$status" -ne 0 ] && [[ "$output" == "$message"* ]] && [ ! -e "$work/refused" ]; then
    pass "build-macos refuses ${assignment:-OUT followed by '$extra'}"
  else
    fail "build-macos with ${assignment:-the arguments OUT $extra}: exit status $status, made $work/refused: $([ -e "$work/refused" ] && echo yes || echo no), said: $output"
  fi
done

identifier=org.mivo.identity-test
version=3.1.4
asked=$work/identity
if ! MIVO_BUNDLE_IDENTIFIER=$identifier MIVO_VERSION=$version tools/build-macos.sh "$asked" \
  >"$work/identity.log" 2>&1; then
  tail -n 40 "$work/identity.log"
  fail "build-macos with $identifier $version failed"
else
  pass "build-macos with $identifier $version made $(cd "$asked" && echo Mivo.*)"
  cmp -s "$built/Contents/MacOS/Mivo" "$asked/Mivo.app/Contents/MacOS/Mivo" &&
    pass "the executable is the same whatever the identity" ||
    fail "the executable built for $identifier $version differs from $built's"
  grep -q WARNING "$work/identity.log" &&
    fail "build-macos with $identifier warned: $(grep -m1 WARNING "$work/identity.log")" ||
    pass "build-macos with $identifier says nothing of a placeholder"
  # The record's NODE_OPTIONS (and, below, MIVO_NODE_OPTIONS insisting on others).
  grep -qx 'MIVO_NODE_OPTIONS=--no-global-search-paths --disable-sigusr1' "$asked/Mivo.identity" &&
    pass "the record holds the default NODE_OPTIONS" ||
    fail "the record lacks MIVO_NODE_OPTIONS=--no-global-search-paths --disable-sigusr1: $(cat "$asked/Mivo.identity")"
  # identifier asked | version asked | the record beside the bundle: as built,
  # none, or the lines it holds instead (separated by ;) | the first failure's
  # text, a regex, RECORD standing for the record's path (empty: pass). Each
  # case checks a copy of the folder the build made, with its record set.
  identityCases=(
    "||as built|"
    "$identifier|$version|as built|"
    "$identifier|$version|none|"
    "com.example.mivo||as built|Info.plist: CFBundleIdentifier '$identifier', MIVO_BUNDLE_IDENTIFIER asks for 'com\.example\.mivo' \(the build recorded '$identifier' in RECORD\)"
    "|3.1|as built|Info.plist: CFBundleShortVersionString '3\.1\.4', MIVO_VERSION asks for '3\.1' \(the build recorded '3\.1\.4' in RECORD\)"
    "||none|Info.plist: CFBundleIdentifier '$identifier' cannot be checked: no identity record RECORD \(tools/build-macos\.sh writes it beside Mivo\.app\), and MIVO_BUNDLE_IDENTIFIER is not set"
    "|$version|MIVO_BUNDLE_IDENTIFIER=com.example.other;MIVO_VERSION=$version;MIVO_NODE_OPTIONS=|Info.plist: CFBundleIdentifier '$identifier', the build recorded 'com\.example\.other' in RECORD"
    "||MIVO_BUNDLE_IDENTIFIER=$identifier|Info.plist: CFBundleIdentifier '$identifier' cannot be checked: identity record RECORD lacks a line MIVO_BUNDLE_IDENTIFIER=\.\.\., MIVO_VERSION=\.\.\. or MIVO_NODE_OPTIONS=\.\.\., and MIVO_BUNDLE_IDENTIFIER is not set"
    "$identifier|$version|MIVO_BUNDLE_IDENTIFIER=$identifier;MIVO_VERSION=$version|identity record: identity record RECORD lacks a line MIVO_BUNDLE_IDENTIFIER=\.\.\., MIVO_VERSION=\.\.\. or MIVO_NODE_OPTIONS=\.\.\."
  )
  index=0
  for entry in "${identityCases[@]}"; do
    IFS='|' read -r askedIdentifier askedVersion recorded expected <<<"$entry"
    index=$((index + 1))
    copy=$work/identity-$index
    cp -a "$asked" "$copy"
    case $recorded in
    "as built") ;;
    none) rm -f "$copy/Mivo.identity" ;;
    *) tr ';' '\n' <<<"$recorded" >"$copy/Mivo.identity" ;;
    esac
    record="${copy//./\\.}/Mivo\.identity"
    MIVO_BUNDLE_IDENTIFIER=$askedIdentifier MIVO_VERSION=$askedVersion \
      startCheck "bundle built for $identifier $version, record $recorded, checked for ${askedIdentifier:-no identifier} ${askedVersion:-and no version} in particular" \
      "$copy/Mivo.app" "${expected//RECORD/$record}"
  done
  MIVO_NODE_OPTIONS=--no-global-search-paths startCheck \
    "bundle built with the default NODE_OPTIONS, checked for others" "$asked/Mivo.app" \
    "identity record: MIVO_NODE_OPTIONS '--no-global-search-paths --disable-sigusr1', MIVO_NODE_OPTIONS asks for '--no-global-search-paths'"
  judgeChecks
fi

# The default identifier is a placeholder: said first and last. This build
# also leaves the slices' build trees configured as CI's build has them.
placeholder=$work/placeholder
if ! MIVO_BUNDLE_IDENTIFIER= tools/build-macos.sh "$placeholder" >"$work/placeholder.out" \
  2>"$work/placeholder.err"; then
  cat "$work/placeholder.out" "$work/placeholder.err"
  fail "build-macos with the default identity failed"
elif head -n 1 "$work/placeholder.err" | grep -q '^build-macos: WARNING: the bundle identifier com\.example\.mivo is a placeholder' &&
  tail -n 3 "$work/placeholder.err" | grep -q 'sign-and-notarize\.sh refuses it\.$' &&
  [ "$(grep -c 'is a placeholder' "$work/placeholder.err")" -eq 2 ]; then
  pass "build-macos with the default identifier warns that it is a placeholder, at its start and its end"
else
  fail "build-macos with the default identifier: expected the placeholder warning first and last on standard error; it said:"
  sed 's/^/      | /' "$work/placeholder.err"
fi

verdict test-check-macos cases
