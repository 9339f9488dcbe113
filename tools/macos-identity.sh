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
# dots in reverse-DNS form; a version of one to three numbers, like 1.4.2;
# options as --name or --name=value words, one space apart). The project's
# version is the one place the version is kept: CMake reads it for every
# program of the build, and MIVO_VERSION overrides it there too.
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
    echo "MIVO_BUNDLE_IDENTIFIER '$bundleIdentifier': expected a reverse-DNS name of your own (your company's domain reversed, then the product's name), in letters, digits, hyphens and dots" >&2
    return 1
  fi
  if ! [[ "$bundleVersion" =~ ^[0-9]+(\.[0-9]+){0,2}$ ]]; then
    echo "MIVO_VERSION '$bundleVersion': expected one to three numbers separated by dots, like 1.4.2" >&2
    return 1
  fi
}

# describeSourceCommit: sets sourceCommit to the commit the work tree is at, as
# `git describe --always --dirty` names it (a fixed 12-digit abbreviation, so
# that a clone names it alike), with -dirty when a tracked file differs from
# it (files git does not track, build trees among them, do not count).
# Returns 1, with sourceCommit empty, outside a git work tree.
describeSourceCommit() {
  sourceCommit=$(git describe --always --dirty --abbrev=12 2>/dev/null) || sourceCommit=
  [ -n "$sourceCommit" ]
}

# commitOfDescription DESCRIPTION: prints the revision a description from
# describeSourceCommit names, without -dirty (TAG-N-gHASH gives HASH).
commitOfDescription() {
  local name=${1%-dirty}
  if [[ "$name" =~ -g([0-9a-f]+)$ ]]; then
    echo "${BASH_REMATCH[1]}"
  else
    echo "$name"
  fi
}

# rebuildPlan COMMIT: how a second build reproduces a build whose record
# names COMMIT (MIVO_COMMIT). Sets rebuildRevision, the revision to check
# out, and rebuildLaysOver: yes when this work tree's changes are to go over
# it, for a build of uncommitted changes (COMMIT ending in -dirty) with
# MIVO_ALLOW_DIRTY=1; no otherwise. Returns 1, with the reason in
# rebuildProblem, when nothing can be built again: no commit recorded,
# uncommitted changes without MIVO_ALLOW_DIRTY=1, or a commit this
# repository lacks.
rebuildPlan() {
  rebuildRevision=
  rebuildLaysOver=no
  rebuildProblem=
  case $1 in
  "" | none)
    rebuildProblem="no MIVO_COMMIT (the commit it was built from), so there is nothing to build again"
    return 1
    ;;
  *-dirty)
    if [ "${MIVO_ALLOW_DIRTY:-}" != 1 ]; then
      rebuildProblem="MIVO_COMMIT $1: built from uncommitted changes, which no commit holds; build from a"
      rebuildProblem+=" clean tree (MIVO_ALLOW_DIRTY=1 compares with this work tree's changes laid over it)"
      return 1
    fi
    rebuildLaysOver=yes
    ;;
  esac
  rebuildRevision=$(commitOfDescription "$1")
  if ! git rev-parse -q --verify "$rebuildRevision^{commit}" >/dev/null 2>&1; then
    rebuildProblem="MIVO_COMMIT $1 is no commit of this repository"
    rebuildRevision=
    rebuildLaysOver=no
    return 1
  fi
}

# writeIdentityRecord FILE: the identity beside the bundle it was built into,
# one KEY=VALUE a line, keys named for the variables that set them, and the
# commit it was built from (describeSourceCommit's sourceCommit; "none"
# outside a git work tree).
writeIdentityRecord() {
  {
    echo "# The identity tools/build-macos.sh built the Mivo.app beside this file with."
    echo "MIVO_BUNDLE_IDENTIFIER=$bundleIdentifier"
    echo "MIVO_VERSION=$bundleVersion"
    echo "MIVO_NODE_OPTIONS=$nodeOptions"
    echo "MIVO_COMMIT=${sourceCommit:-none}"
  } >"$1"
}

# readIdentityRecord FILE: sets recordedIdentifier, recordedVersion,
# recordedNodeOptions and recordedCommit from a record writeIdentityRecord
# wrote (read, never run); when the file is missing or lacks a key
# (MIVO_NODE_OPTIONS may be empty, but must be there; MIVO_COMMIT, which older
# records lack, may be missing, leaving recordedCommit empty), sets none and
# returns 1 with what is wrong in identityRecordProblem.
readIdentityRecord() {
  local key value hasNodeOptions=no
  recordedIdentifier=
  recordedVersion=
  recordedNodeOptions=
  recordedCommit=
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
    MIVO_COMMIT) recordedCommit=$value ;;
    esac
  done <"$1"
  if [ -z "$recordedIdentifier" ] || [ -z "$recordedVersion" ] || [ "$hasNodeOptions" = no ]; then
    recordedIdentifier=
    recordedVersion=
    recordedNodeOptions=
    recordedCommit=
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
