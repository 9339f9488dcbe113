#!/usr/bin/env bash
# Checks the Mivo.app that tools/build-macos.sh made, reading its Mach-O with
# llvm-objdump-14 and llvm-nm-14:
#   - a universal executable of exactly arm64 and x86_64;
#   - each slice an executable with LC_MAIN, PIE, LC_BUILD_VERSION platform
#     macos and minos 11.0, libSystem its only library, no Linux-only import;
#   - the arm64 slice signed (Apple silicon runs no unsigned code), and every
#     signed slice's signature as the kernel checks it, hash of each page
#     included (tools/check_codesign.py);
#   - the seal slot in each slice of the launcher: its marker exactly once
#     within the slice, the slot's 4096 bytes inside it, unsealed;
#   - the launcher's own Mach-O reader (compiled here with g++) gives each
#     signed slice of the launcher and of mivo-log the cdhash that
#     tools/check_codesign.py computes with Python's hashlib;
#   - Info.plist names that executable and the slices' minimum system, and
#     holds the identity the build recorded beside the bundle (Mivo.identity
#     beside Mivo.app); MIVO_BUNDLE_IDENTIFIER and MIVO_VERSION, where set,
#     insist on a particular identifier or version instead;
#   - the zip holds the same bundle, executable bit kept;
#   - the identity record holds MIVO_NODE_OPTIONS (MIVO_NODE_OPTIONS, where set,
#     insists on a value);
#   - the .dSYM beside each executable (Mivo-VERSION.app.dSYM and
#     mivo-log-VERSION.dSYM, VERSION the recorded one) holds DWARF for every
#     slice, each with the UUID of that slice, and its entry point decodes
#     to main;
#   - frame records in both slices of both programs: the prologues of a few
#     known functions (main; the launcher's stack trace and sweep) save the
#     caller's frame pointer and point it at the new record (arm64
#     "stp x29, x30" then "add x29, sp"; x86_64 "pushq %rbp" then
#     "movq %rsp, %rbp"), which is all the C library's backtrace() walks;
#   - mivo-log as the launcher: a universal executable of arm64 and x86_64,
#     each slice checked as above, its arm64 slice signed and every
#     signature as the kernel checks it, no build-machine path, and its zip
#     holding exactly it, executable bit kept;
#   - a second build, from a clone in another directory at the commit the
#     identity record names (MIVO_COMMIT), every source file compiled afresh
#     (no compiler cache), with the identity checked above, gives the same
#     bytes; its progress is shown, indented, as it goes. A bundle built from
#     uncommitted changes (a commit named with -dirty) fails here, since no
#     commit holds what it was built from; with MIVO_ALLOW_DIRTY=1 the second
#     build lays this work tree's changes over that commit instead.
#
#   [MIVO_BUNDLE_IDENTIFIER=ID] [MIVO_VERSION=X.Y.Z] [MIVO_NODE_OPTIONS=...]
#     [MIVO_ALLOW_DIRTY=1] tools/check-macos.sh [BUNDLE]
#
# Without BUNDLE, all of the above on build/macos; with it, the bundle checks
# alone, on BUNDLE (its record, if any, is BUNDLE's name with .identity in
# place of .app).
#
# Exits non-zero when any check fails; the last line is the verdict.
set -uo pipefail
case ${1-} in
-h | --help)
  sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"
  exit 0
  ;;
-*)
  echo "check-macos: unknown option '$1'; tools/check-macos.sh --help says what it takes" >&2
  exit 2
  ;;
esac
if [ $# -gt 1 ]; then
  echo "check-macos: one argument at most, BUNDLE; got $#: $*" >&2
  exit 2
fi
[ $# -gt 0 ] && bundleToCheck=$(realpath -m "$1")
cd "$(dirname "$0")/.."
source tools/macos-identity.sh
source tools/pass-fail.sh
macosIdentity || exit 1 # the form of MIVO_BUNDLE_IDENTIFIER and MIVO_VERSION, where set
tools/setup.sh git llvm-14 python3 unzip g++ || exit 1

expectedSlices="arm64 x86_64"
expectedMinimum=11.0 # macOS Big Sur, the first with Apple silicon
systemLibrary=/usr/lib/libSystem.B.dylib
# glibc and Linux interfaces that macOS lacks, as Mach-O names them.
linuxOnly=(_getauxval _pipe2 _posix_spawn_file_actions_addclosefrom_np __errno_location _prctl
  _epoll_create _epoll_create1 _epoll_ctl _epoll_wait _eventfd _signalfd _timerfd_create
  _inotify_init1 _memfd_create _accept4 _dup3 _getrandom _secure_getenv _gnu_get_libc_version
  _dl_iterate_phdr ___libc_start_main ___cxa_thread_atexit_impl)

plistValue() { # plist key
  python3 -c 'import plistlib, sys
try:
    value = plistlib.load(open(sys.argv[1], "rb")).get(sys.argv[2])
except Exception:
    sys.exit(1)
if not isinstance(value, str):
    sys.exit(1)
print(value)' "$1" "$2"
}

# Compares one identity key of Info.plist ($plist) with what was asked for:
# the variable's value where set, else the value the build recorded in
# $record (the last argument; empty when there is no record). Says which side
# asked for what.
checkIdentityKey() { # key variable recorded
  local key=$1 variable=$2 recorded=$3 asked=${!2:-} found
  found=$(plistValue "$plist" "$key") || found=""
  if [ -n "$asked" ]; then
    if [ "$found" = "$asked" ]; then
      pass "Info.plist: $key '$found', as $variable asks"
    else
      fail "Info.plist: $key '$found', $variable asks for '$asked'${recorded:+ (the build recorded '$recorded' in $record)}"
    fi
  elif [ -n "$recorded" ]; then
    if [ "$found" = "$recorded" ]; then
      pass "Info.plist: $key '$found', as the build recorded in $record"
    else
      fail "Info.plist: $key '$found', the build recorded '$recorded' in $record"
    fi
  else
    fail "Info.plist: $key '$found' cannot be checked: $identityRecordProblem, and $variable is not set"
  fi
}

# A record must say which NODE_OPTIONS the launcher was built with: the
# signing script tries the bundle's node with them. MIVO_NODE_OPTIONS, where
# set, insists on a value. No record at all is the identity checks' to report.
checkNodeOptionsRecord() { # record
  if [ ! -f "$1" ]; then
    return
  elif [ -n "$identityRecordProblem" ]; then
    fail "identity record: $identityRecordProblem"
  elif [ -n "${MIVO_NODE_OPTIONS+set}" ] && [ "$MIVO_NODE_OPTIONS" != "$recordedNodeOptions" ]; then
    fail "identity record: MIVO_NODE_OPTIONS '$recordedNodeOptions', MIVO_NODE_OPTIONS asks for '$MIVO_NODE_OPTIONS'"
  else
    pass "identity record: MIVO_NODE_OPTIONS '$recordedNodeOptions'"
  fi
}

checkSlice() { # executable arch minimum
  local exe=$1 arch=$2 minimum=$3 headers
  if ! headers=$(llvm-objdump-14 --macho --private-headers --arch="$arch" "$exe" 2>&1); then
    fail "$arch: cannot read the slice: $headers"
    return
  fi
  local header filetype
  header=$(awk 'found { print; exit } /magic +cputype/ { found = 1 }' <<<"$headers")
  filetype=$(awk '{ print $5 }' <<<"$header")
  [ "$filetype" = EXECUTE ] && pass "$arch: file type EXECUTE" ||
    fail "$arch: file type '$filetype', expected EXECUTE"
  [[ " $header " == *" PIE "* ]] && pass "$arch: PIE" || fail "$arch: not PIE (flags: ${header#*  })"

  local commands
  commands=$(awk '$1 == "cmd" { print $2 }' <<<"$headers")
  grep -qx LC_MAIN <<<"$commands" && pass "$arch: LC_MAIN" || fail "$arch: no LC_MAIN"

  local platform minos
  read -r platform minos < <(awk '
    $1 == "cmd" { inBuild = ($2 == "LC_BUILD_VERSION") }
    inBuild && $1 == "platform" { platform = $2 }
    inBuild && $1 == "minos" { minos = $2 }
    END { print (platform == "" ? "-" : platform), (minos == "" ? "-" : minos) }' <<<"$headers")
  [ "$platform" = macos ] && pass "$arch: LC_BUILD_VERSION platform macos" ||
    fail "$arch: LC_BUILD_VERSION platform '$platform', expected macos"
  [ "$minos" = "$minimum" ] && pass "$arch: minos $minos" ||
    fail "$arch: minos $minos, expected $minimum"
  sliceMinimums+=("$minos")

  local libraries
  libraries=$(awk '
    $1 == "cmd" { library = ($2 ~ /^LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB$/) }
    library && $1 == "name" { print $2 }' <<<"$headers")
  [ "$libraries" = "$systemLibrary" ] && pass "$arch: loads only $systemLibrary" ||
    fail "$arch: loads $(xargs <<<"$libraries"), expected only $systemLibrary"

  local imports found=()
  if ! imports=$(llvm-nm-14 --undefined-only --arch="$arch" "$exe" 2>&1); then
    fail "$arch: cannot list imported symbols: $imports"
    return
  fi
  for symbol in "${linuxOnly[@]}"; do
    grep -Eq "(^| )${symbol}\$" <<<"$imports" && found+=("$symbol")
  done
  [ ${#found[@]} -eq 0 ] && pass "$arch: no Linux-only symbol imported" ||
    fail "$arch: imports Linux-only ${found[*]}"
}

# Frame records in one slice: each function named (a prefix of its mangled
# name, the first match in the slice's symbol table) sets one up in its first
# instructions. Without them backtrace() stops after a frame or two.
checkFrameRecords() { # executable arch label symbol-prefix...
  local exe=$1 arch=$2 label=$3 thin symbols prefix symbol prologue flat=() missing=()
  shift 3
  thin=$(mktemp)
  if ! llvm-lipo-14 -thin "$arch" "$exe" -output "$thin" 2>/dev/null ||
    ! symbols=$(llvm-nm-14 --defined-only "$thin" 2>/dev/null); then
    fail "$label$arch: cannot read the slice's symbols for its frame records"
    rm -f "$thin"
    return
  fi
  for prefix in "$@"; do
    symbol=$(awk -v prefix="$prefix" 'index($3, prefix) == 1 { print $3; exit }' <<<"$symbols")
    if [ -z "$symbol" ]; then
      missing+=("$prefix")
      continue
    fi
    prologue=$(llvm-objdump-14 -d --no-show-raw-insn --disassemble-symbols="$symbol" "$thin" 2>/dev/null |
      awk '/^ *[0-9a-f]+:/ { $1 = ""; print; if (++n == 8) exit }')
    if [ "$arch" = arm64 ]; then
      grep -Eq 'stp[[:space:]]+x29, x30, \[sp' <<<"$prologue" &&
        grep -Eq '(add|mov)[[:space:]]+x29, sp' <<<"$prologue" || flat+=("$prefix")
    else
      grep -Eq 'pushq[[:space:]]+%rbp' <<<"$prologue" &&
        grep -Eq 'movq[[:space:]]+%rsp, %rbp' <<<"$prologue" || flat+=("$prefix")
    fi
  done
  rm -f "$thin"
  if [ ${#missing[@]} -gt 0 ]; then
    fail "$label$arch: no function ${missing[*]} in the slice, whose frame records are checked"
  elif [ ${#flat[@]} -gt 0 ]; then
    fail "$label$arch: no frame record set up by ${flat[*]} (built without -fno-omit-frame-pointer?)"
  else
    pass "$label$arch: frame records in $*"
  fi
}

# The seal slot of every slice of a launcher: a 4096-byte block that begins
# with the marker "MIVO-SEAL-SLOT", a zero byte and the format byte 1, the
# marker once within the slice; a build leaves it unsealed, its state byte
# (after the marker) 0. mivo-seal writes the seal there before signing.
checkSealSlot() { # executable
  local report line
  report=$(python3 - "$1" <<'EOF'
import sys
sys.path.insert(0, "tools")
from check_codesign import slices_of

MARKER = b"MIVO-SEAL-SLOT\0\x01"
SLOT_BYTES = 4096
try:
    slices = slices_of(open(sys.argv[1], "rb").read())
except (OSError, ValueError) as error:
    sys.exit(f"FAIL cannot read the slices: {error}")
for name, data in slices:
    found, at = [], data.find(MARKER)
    while at >= 0:
        found.append(at)
        at = data.find(MARKER, at + 1)
    if len(found) != 1:
        where = f" (at {', '.join(hex(at) for at in found)})" if found else ""
        print(f"FAIL {name} slice: the seal slot's marker {len(found)} times{where}, expected once")
    elif found[0] + SLOT_BYTES > len(data):
        print(f"FAIL {name} slice: the seal slot at 0x{found[0]:x} runs past the slice's end (0x{len(data):x})")
    elif data[found[0] + len(MARKER)] != 0:
        print(f"FAIL {name} slice: the seal slot at 0x{found[0]:x} is sealed (state byte "
              f"{data[found[0] + len(MARKER)]}); a build leaves it unsealed")
    else:
        print(f"ok {name} slice: the seal slot at 0x{found[0]:x}, unsealed")
EOF
  )
  while IFS= read -r line; do
    case $line in
    "ok "*) pass "seal slot: ${line#ok }" ;;
    "FAIL "*) fail "seal slot: ${line#FAIL }" ;;
    ?*) fail "seal slot: $line" ;;
    esac
  done <<<"$report"
}

# The launcher's Mach-O reader, the code the seal names node's slices with,
# against tools/check_codesign.py on the same file: two readers that share no
# code must find the same cdhash for every slice; a slice without a
# signature has none in either.
# Compiled once a run, in a folder of the run's own (checks of other bundles
# may run beside this one).
readerDir=
checkReaderAgrees() { # executable what
  local exe=$1 what=$2 python ours arch hash rest expected
  if [ -z "$readerDir" ]; then
    readerDir=$(mktemp -d "${TMPDIR:-/tmp}/mivo-reader.XXXXXX")
    trap 'rm -rf "$readerDir"' EXIT
    readerProgram=$readerDir/macho_cdhash
    if ! g++ -std=c++20 -O1 -Ipackages/bundle/launcher -o "$readerProgram" \
      packages/bundle/launcher/tests/macho_cdhash.cpp packages/bundle/launcher/macho_image.cpp \
      packages/bundle/launcher/sha256.cpp 2>&1; then
      fail "$what: cannot compile the launcher's Mach-O reader"
      return
    fi
  fi
  python=$(python3 tools/check_codesign.py "$exe" 2>&1 |
    sed -n 's/^ok \([^ ]*\) slice: cdhash \([0-9a-f]*\) .*/\1 \2/p')
  if ! ours=$("$readerProgram" "$exe" 2>&1); then
    fail "$what: the launcher's Mach-O reader fails: $ours"
    return
  fi
  while read -r arch hash rest; do
    expected=$(awk -v arch="$arch" '$1 == arch { print $2 }' <<<"$python")
    if [ "$hash" = none: ]; then
      [ -z "$expected" ] && pass "$what: $arch slice: no cdhash, for the launcher's reader as for check_codesign.py ($rest)" ||
        fail "$what: $arch slice: the launcher's reader finds no cdhash ($rest), check_codesign.py $expected"
    elif [ "$hash" = "$expected" ]; then
      pass "$what: $arch slice: the launcher's reader gives cdhash $hash, as check_codesign.py"
    else
      fail "$what: $arch slice: the launcher's reader gives cdhash $hash, check_codesign.py '${expected:-none}'"
    fi
  done <<<"$ours"
}

checkBundle() { # bundle
  local bundle=$1 plist=$1/Contents/Info.plist executableName minimum exe
  sliceMinimums=()
  if [ ! -d "$bundle" ]; then
    fail "no bundle at $bundle (tools/build-macos.sh makes it)"
    return
  fi
  if [ ! -f "$plist" ]; then
    fail "no Contents/Info.plist"
  elif ! executableName=$(plistValue "$plist" CFBundleExecutable); then
    fail "Info.plist has no CFBundleExecutable (or does not parse)"
  elif [ ! -f "$bundle/Contents/MacOS/$executableName" ] ||
    [ ! -x "$bundle/Contents/MacOS/$executableName" ]; then
    fail "Info.plist names Contents/MacOS/$executableName, which is not an executable file"
  else
    pass "Info.plist names the executable Contents/MacOS/$executableName"
  fi
  minimum=$( [ -f "$plist" ] && plistValue "$plist" LSMinimumSystemVersion) || minimum=""
  local plistReport
  if [ -f "$plist" ]; then
    if plistReport=$(python3 packaging/macos/check_plists.py "$plist" \
      packaging/macos/Mivo.entitlements 2>&1); then
      pass "Info.plist: keys and values as expected"
      local record=${bundle%.app}.identity key
      readIdentityRecord "$record" || true
      checkIdentityKey CFBundleIdentifier MIVO_BUNDLE_IDENTIFIER "$recordedIdentifier"
      for key in CFBundleShortVersionString CFBundleVersion; do
        checkIdentityKey "$key" MIVO_VERSION "$recordedVersion"
      done
      checkNodeOptionsRecord "$record"
    else
      fail "Info.plist: ${plistReport#"$plist: "}"
    fi
  fi

  exe=$bundle/Contents/MacOS/${executableName:-Mivo}
  if [ ! -f "$exe" ]; then
    fail "no executable at $exe"
    return
  fi
  local slices
  slices=$(llvm-objdump-14 --macho --universal-headers "$exe" 2>/dev/null |
    awk '$1 == "architecture" { print $2 }' | sort | xargs)
  [ "$slices" = "$expectedSlices" ] && pass "universal executable: $slices" ||
    fail "executable slices '${slices:-none, not a universal file}', expected '$expectedSlices'"

  # The signature first: what the kernel checks before it runs a page.
  local signatureReport line
  signatureReport=$(python3 tools/check_codesign.py --bundle "$bundle" --require-signed arm64 "$exe" 2>&1)
  local status=$?
  while IFS= read -r line; do
    case $line in
    "ok "*) pass "signature: ${line#ok }" ;;
    "FAIL "*) fail "signature: ${line#FAIL }" ;;
    ?*) echo "$line" ;;
    esac
  done <<<"$signatureReport"
  [ "$status" -eq 0 ] || grep -q '^FAIL ' <<<"$signatureReport" ||
    fail "signature: the checker stopped with status $status"
  checkSealSlot "$exe"
  checkReaderAgrees "$exe" "Mach-O reader"

  local present
  if ! present=$(llvm-lipo-14 -archs "$exe" 2>&1); then
    fail "llvm-lipo-14 cannot read the slices: ${present#llvm-lipo: }"
  else
    for arch in $expectedSlices; do
      if [[ " $present " == *" $arch "* ]]; then
        checkSlice "$exe" "$arch" "$expectedMinimum"
        checkFrameRecords "$exe" "$arch" "" _main __ZN8launcher17currentStackTraceEv \
          __ZN8launcher21sweepBrowserProcesses
      else
        fail "$arch: no such slice"
      fi
    done
  fi

  local leaked=()
  for path in "$PWD" "$HOME"; do # the source and build trees, the toolchain cache
    grep -Fqa "$path/" "$exe" && leaked+=("$path/")
  done
  [ ${#leaked[@]} -eq 0 ] && pass "no build-machine path in the executable" ||
    fail "the executable names build-machine paths: ${leaked[*]}"

  local distinct
  distinct=$(printf '%s\n' "${sliceMinimums[@]}" | sort -u | xargs)
  [ -n "$minimum" ] && [ "$minimum" = "$distinct" ] &&
    pass "Info.plist LSMinimumSystemVersion $minimum, as the slices" ||
    fail "Info.plist LSMinimumSystemVersion '${minimum:-none}', the slices' minos '$distinct'"
}

if [ $# -gt 0 ]; then
  checkBundle "$bundleToCheck"
  verdict check-macos checks "$bundleToCheck"
fi

out=build/macos
checkBundle "$out/Mivo.app"

unpacked=$(mktemp -d)
repro=$(mktemp -d "${TMPDIR:-/tmp}/mivo-repro.XXXXXX")
trap 'rm -rf "$unpacked" "$repro" ${readerDir:+"$readerDir"}' EXIT
if [ ! -f "$out/Mivo.zip" ] || ! unzip -q "$out/Mivo.zip" -d "$unpacked"; then
  fail "no readable zip at $out/Mivo.zip"
elif ! diff -r "$out/Mivo.app" "$unpacked/Mivo.app" >/dev/null ||
  [ "$(ls "$unpacked")" != Mivo.app ]; then
  fail "the zip does not hold exactly Mivo.app as built"
elif [ ! -x "$unpacked/Mivo.app/Contents/MacOS/Mivo" ]; then
  fail "the zip loses the executable bit of Contents/MacOS/Mivo"
else
  pass "the zip holds Mivo.app, executable bit kept"
fi

# mivo-log, zipped beside the bundle: checked slice by slice as the launcher
# is (its arm64 slice signed), and its zip.
checkMivoLog() { # executable zip
  local exe=$1 zip=$2 slices report status line arch unpacked
  if [ ! -f "$exe" ] || [ ! -x "$exe" ]; then
    fail "mivo-log: no executable at $exe (tools/build-macos.sh makes it)"
    return
  fi
  slices=$(llvm-objdump-14 --macho --universal-headers "$exe" 2>/dev/null |
    awk '$1 == "architecture" { print $2 }' | sort | xargs)
  [ "$slices" = "$expectedSlices" ] && pass "mivo-log: universal executable: $slices" ||
    fail "mivo-log: slices '${slices:-none, not a universal file}', expected '$expectedSlices'"
  report=$(python3 tools/check_codesign.py --require-signed arm64 "$exe" 2>&1)
  status=$?
  while IFS= read -r line; do
    case $line in
    "ok "*) pass "mivo-log signature: ${line#ok }" ;;
    "FAIL "*) fail "mivo-log signature: ${line#FAIL }" ;;
    esac
  done <<<"$report"
  [ "$status" -eq 0 ] || grep -q '^FAIL ' <<<"$report" ||
    fail "mivo-log signature: the checker stopped with status $status"
  checkReaderAgrees "$exe" "mivo-log, Mach-O reader"
  for arch in $expectedSlices; do
    echo "-- mivo-log, $arch slice"
    if [[ " $(llvm-lipo-14 -archs "$exe" 2>/dev/null) " == *" $arch "* ]]; then
      checkSlice "$exe" "$arch" "$expectedMinimum"
      checkFrameRecords "$exe" "$arch" "mivo-log: " _main
    else
      fail "mivo-log: $arch: no such slice"
    fi
  done
  if grep -Fqa -e "$PWD/" -e "$HOME/" "$exe"; then
    fail "mivo-log: the executable names build-machine paths"
  else
    pass "mivo-log: no build-machine path in the executable"
  fi
  unpacked=$(mktemp -d)
  if [ ! -f "$zip" ] || ! unzip -q "$zip" -d "$unpacked"; then
    fail "mivo-log: no readable zip at $zip"
  elif [ "$(ls "$unpacked")" != mivo-log ] || ! cmp -s "$exe" "$unpacked/mivo-log"; then
    fail "mivo-log: the zip does not hold exactly mivo-log as built"
  elif [ ! -x "$unpacked/mivo-log" ]; then
    fail "mivo-log: the zip loses the executable bit"
  else
    pass "mivo-log: the zip holds mivo-log, executable bit kept"
  fi
  rm -rf "$unpacked"
}
checkMivoLog "$out/mivo-log" "$out/mivo-log.zip"

# The symbols beside an executable: DWARF for each slice with that slice's
# UUID, and the entry point of the slice (its LC_MAIN) at the address of main
# in the DWARF, which llvm-symbolizer names main: the symbols fit the shipped
# code, not just its UUID.
checkSymbols() { # executable dSYM
  local exe=$1 dsym=$2 name dwarf arch uuids dsymUuids headers text entry address function
  name=$(basename "$exe")
  dwarf=$dsym/Contents/Resources/DWARF/$name
  if [ ! -f "$dwarf" ]; then
    fail "$name: no symbols at $dwarf (tools/build-macos.sh makes them)"
    return
  fi
  uuids=$(llvm-dwarfdump-14 --uuid "$exe" 2>&1 | awk '/^UUID:/ { print $3, $2 }' | sort)
  dsymUuids=$(llvm-dwarfdump-14 --uuid "$dwarf" 2>&1 | awk '/^UUID:/ { print $3, $2 }' | sort)
  if [ -n "$uuids" ] && [ "$uuids" = "$dsymUuids" ]; then
    pass "$(basename "$dsym"): the UUIDs of the executable's slices: $(xargs <<<"$uuids")"
  else
    fail "$(basename "$dsym"): UUIDs '$(xargs <<<"$dsymUuids")', the executable's '$(xargs <<<"$uuids")'"
  fi
  for arch in $expectedSlices; do
    headers=$(llvm-objdump-14 --macho --private-headers --arch="$arch" "$exe" 2>/dev/null)
    text=$(awk '$1 == "segname" && $2 == "__TEXT" { found = 1 } found && $1 == "vmaddr" { print $2; exit }' <<<"$headers")
    entry=$(awk '$1 == "entryoff" { print $2; exit }' <<<"$headers")
    address=$(llvm-nm-14 --arch="$arch" "$dwarf" 2>/dev/null | awk '$3 == "_main" { print $1; exit }')
    if [ -z "$text" ] || [ -z "$entry" ] || [ -z "$address" ]; then
      fail "$(basename "$dsym") ($arch): cannot find the entry point (__TEXT '$text', entryoff '$entry', _main '$address')"
      continue
    fi
    if [ $((text + entry)) -ne $((16#$address)) ]; then
      fail "$(basename "$dsym") ($arch): main at 0x$address, the slice enters at $(printf '0x%x' $((text + entry)))"
      continue
    fi
    function=$(llvm-symbolizer-14 --obj="$dwarf" --default-arch="$arch" "0x$address" 2>&1 | head -n 1)
    [ "$function" = main ] && pass "$(basename "$dsym") ($arch): the entry point 0x$address decodes to main" ||
      fail "$(basename "$dsym") ($arch): the entry point 0x$address decodes to '$function', not main"
  done
}
readIdentityRecord "$out/Mivo.identity" || true
symbolsVersion=${recordedVersion:-$bundleVersion}
checkSymbols "$out/Mivo.app/Contents/MacOS/Mivo" "$out/Mivo-$symbolsVersion.app.dSYM"
checkSymbols "$out/mivo-log" "$out/mivo-log-$symbolsVersion.dSYM"

# The commit the record names is what the second build starts from.
if ! rebuildPlan "$recordedCommit"; then
  fail "identity record: $rebuildProblem"
elif [ "$rebuildLaysOver" = yes ]; then
  echo "note: built from uncommitted changes ($recordedCommit); MIVO_ALLOW_DIRTY=1: the second build" \
    "lays this work tree's changes over that commit"
else
  pass "identity record: MIVO_COMMIT $recordedCommit, a commit of this repository"
fi

if [ "$failures" -gt 0 ]; then
  echo "skipped the second build: the artifact is wrong already"
  verdict check-macos checks "$out"
fi

# A clone elsewhere at the recorded commit (with this work tree's changes
# laid over it only when asked for above), built with its own build trees
# and no compiler cache: each of our files is compiled again. Shared are the
# toolchain and Zig's global cache, which holds what Zig builds of its own
# sources (libc++), the same for every build on this machine. The first build may have used a warm compiler cache: the bytes
# must not care.
startingPoint=$recordedCommit
[ "$rebuildLaysOver" = no ] || startingPoint="$recordedCommit with this work tree's changes laid over it"
echo "building a second time in $repro, from $startingPoint, our sources compiled afresh; its output:"
git clone -q --no-hardlinks . "$repro/src"
git -C "$repro/src" checkout -q --detach "$rebuildRevision"
if [ "$rebuildLaysOver" = yes ]; then
  git ls-files -z --modified --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$repro/src"
  git ls-files -z --deleted | (cd "$repro/src" && xargs -0 -r rm -f)
fi
# The same file times and identity as the first build, even if a commit came
# in meanwhile or the environment names no identity.
epoch=$(stat -c %Y "$out/Mivo.app/Contents/MacOS/Mivo")
if ! CCACHE_DISABLE=1 SOURCE_DATE_EPOCH=$epoch \
  MIVO_BUNDLE_IDENTIFIER=${MIVO_BUNDLE_IDENTIFIER:-$recordedIdentifier} \
  MIVO_VERSION=${MIVO_VERSION:-$recordedVersion} \
  MIVO_NODE_OPTIONS=${MIVO_NODE_OPTIONS-$recordedNodeOptions} MIVO_DSYM=0 \
  "$repro/src/tools/build-macos.sh" 2>&1 | sed -u 's/^/    | /'; then
  fail "the second build failed (its output above)"
  verdict check-macos checks "$out"
fi
for file in Mivo.app/Contents/MacOS/Mivo Mivo.app/Contents/Info.plist Mivo.zip Mivo.identity \
  mivo-log mivo-log.zip; do
  if cmp "$out/$file" "$repro/src/$out/$file"; then
    pass "second build: $file byte-identical"
  else
    fail "second build: $file differs"
  fi
done
verdict check-macos checks "$out, its zip and a second build"
