# Sourced by tools/build-macos.sh and tools/check-macos.sh: the identity
# Mivo.app is built with and checked for. MIVO_BUNDLE_IDENTIFIER and
# MIVO_VERSION from the environment, else the placeholder identifier and the
# project's version from CMakeLists.txt. Sets bundleIdentifier and
# bundleVersion; returns 1, with a message, when either is not of a form macOS
# takes (an identifier of letters, digits, hyphens and dots, like
# com.example.mivo; a version of one to three numbers, like 1.4.2).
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
