# Sourced by tools/build-macos.sh and tools/check-macos.sh: the identity
# Mivo.app is built with, the record of it the build leaves beside the
# bundle, and reading that record back.
#
# macosIdentity: MIVO_BUNDLE_IDENTIFIER and MIVO_VERSION from the environment,
# else the placeholder identifier and the project's version from
# CMakeLists.txt; MIVO_NODE_OPTIONS, the NODE_OPTIONS the launcher gives node,
# else defaultNodeOptions (set but empty: none). Sets bundleIdentifier,
# bundleVersion and nodeOptions; returns 1, with a message, when one is not of
# a form macOS or node takes (an identifier of letters, digits, hyphens and
# dots, like com.example.mivo; a version of one to three numbers, like 1.4.2;
# options as --name or --name=value words, one space apart).
defaultNodeOptions="--no-global-search-paths --disable-sigusr1"
macosIdentity() {
  bundleIdentifier=${MIVO_BUNDLE_IDENTIFIER:-com.example.mivo}
  bundleVersion=${MIVO_VERSION:-$(sed -En 's/^project\([A-Za-z_]+ VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)}
  nodeOptions=${MIVO_NODE_OPTIONS-$defaultNodeOptions}
  # The value lands in a C++ string, in CMake's cache and in a one-line record:
  # nothing there may need quoting.
  if ! [[ "$nodeOptions" =~ ^(--[a-z0-9-]+(=[A-Za-z0-9._/:,+-]+)?( --[a-z0-9-]+(=[A-Za-z0-9._/:,+-]+)?)*)?$ ]]; then
    echo "MIVO_NODE_OPTIONS '$nodeOptions': expected node options as --name or --name=value, one space apart, like $defaultNodeOptions" >&2
    return 1
  fi
  if ! [[ "$bundleIdentifier" =~ ^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$ ]]; then
    echo "MIVO_BUNDLE_IDENTIFIER '$bundleIdentifier': expected a reverse-DNS name of letters, digits, hyphens and dots, like com.example.mivo" >&2
    return 1
  fi
  if ! [[ "$bundleVersion" =~ ^[0-9]+(\.[0-9]+){0,2}$ ]]; then
    echo "MIVO_VERSION '$bundleVersion': expected one to three numbers separated by dots, like 1.4.2" >&2
    return 1
  fi
}

# writeIdentityRecord FILE: the identity beside the bundle it was built into,
# one KEY=VALUE a line, keys named for the variables that set them.
writeIdentityRecord() {
  {
    echo "# The identity tools/build-macos.sh built the Mivo.app beside this file with."
    echo "MIVO_BUNDLE_IDENTIFIER=$bundleIdentifier"
    echo "MIVO_VERSION=$bundleVersion"
    echo "MIVO_NODE_OPTIONS=$nodeOptions"
  } >"$1"
}

# readIdentityRecord FILE: sets recordedIdentifier, recordedVersion and
# recordedNodeOptions from a record writeIdentityRecord wrote (read, never
# run); when the file is missing or lacks a key (MIVO_NODE_OPTIONS may be
# empty, but must be there), sets none and returns 1 with what is wrong in
# identityRecordProblem.
readIdentityRecord() {
  local key value hasNodeOptions=no
  recordedIdentifier=
  recordedVersion=
  recordedNodeOptions=
  identityRecordProblem=
  if [ ! -f "$1" ]; then
    identityRecordProblem="no identity record $1 (tools/build-macos.sh writes it beside Mivo.app)"
    return 1
  fi
  while IFS='=' read -r key value; do
    case $key in
    MIVO_BUNDLE_IDENTIFIER) recordedIdentifier=$value ;;
    MIVO_VERSION) recordedVersion=$value ;;
    MIVO_NODE_OPTIONS)
      recordedNodeOptions=$value
      hasNodeOptions=yes
      ;;
    esac
  done <"$1"
  if [ -z "$recordedIdentifier" ] || [ -z "$recordedVersion" ] || [ "$hasNodeOptions" = no ]; then
    recordedIdentifier=
    recordedVersion=
    recordedNodeOptions=
    identityRecordProblem="identity record $1 lacks a line MIVO_BUNDLE_IDENTIFIER=..., MIVO_VERSION=... or MIVO_NODE_OPTIONS=..."
    return 1
  fi
}

# Run rather than sourced: says what it is for.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case ${1-} in
  -h | --help)
    awk '/^#!/ { next } /^#$/ { exit } { sub(/^# ?/, ""); print }' "$0"
    echo "Sourced, not run: it takes no arguments. Environment: MIVO_BUNDLE_IDENTIFIER, MIVO_VERSION,"
    echo "MIVO_NODE_OPTIONS (default: $defaultNodeOptions)."
    exit 0
    ;;
  *)
    echo "macos-identity.sh is sourced by tools/build-macos.sh and tools/check-macos.sh, not run (--help says more)" >&2
    exit 2
    ;;
  esac
fi
