# Sourced by tools/build-macos.sh and tools/check-macos.sh: the identity
# Mivo.app is built with, the record of it the build leaves beside the
# bundle, and reading that record back.
#
# macosIdentity: MIVO_BUNDLE_IDENTIFIER and MIVO_VERSION from the environment,
# else the placeholder identifier and the project's version from
# CMakeLists.txt. Sets bundleIdentifier and bundleVersion; returns 1, with a
# message, when either is not of a form macOS takes (an identifier of letters,
# digits, hyphens and dots, like com.example.mivo; a version of one to three
# numbers, like 1.4.2).
macosIdentity() {
  bundleIdentifier=${MIVO_BUNDLE_IDENTIFIER:-com.example.mivo}
  bundleVersion=${MIVO_VERSION:-$(sed -En 's/^project\([A-Za-z_]+ VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)}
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
  } >"$1"
}

# readIdentityRecord FILE: sets recordedIdentifier and recordedVersion from a
# record writeIdentityRecord wrote (read, never run); when the file is missing
# or lacks either key, sets neither and returns 1 with what is wrong in
# identityRecordProblem.
readIdentityRecord() {
  local key value
  recordedIdentifier=
  recordedVersion=
  identityRecordProblem=
  if [ ! -f "$1" ]; then
    identityRecordProblem="no identity record $1 (tools/build-macos.sh writes it beside Mivo.app)"
    return 1
  fi
  while IFS='=' read -r key value; do
    case $key in
    MIVO_BUNDLE_IDENTIFIER) recordedIdentifier=$value ;;
    MIVO_VERSION) recordedVersion=$value ;;
    esac
  done <"$1"
  if [ -z "$recordedIdentifier" ] || [ -z "$recordedVersion" ]; then
    recordedIdentifier=
    recordedVersion=
    identityRecordProblem="identity record $1 lacks a line MIVO_BUNDLE_IDENTIFIER=... or MIVO_VERSION=..."
    return 1
  fi
}
