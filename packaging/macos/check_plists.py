#!/usr/bin/env python3
"""Parses the bundle's property lists and checks their keys and values: the
launcher's entitlements and, when given, the Node.js runtime's, each of which
must hold exactly its expected keys and never one that lets other code in;
with --identifier and --version, also that Info.plist carries that identity.

Usage: check_plists.py [--identifier ID --version X.Y.Z] INFO_PLIST ENTITLEMENTS
                       [RUNTIME_ENTITLEMENTS]
"""
import plistlib
import re
import sys

# What macOS takes: a reverse-DNS name of letters, digits, hyphens and dots;
# a version of one to three numbers.
IDENTIFIER_FORM = re.compile(r"[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+")
VERSION_FORM = re.compile(r"[0-9]+(\.[0-9]+){0,2}")
VERSION_KEYS = ("CFBundleShortVersionString", "CFBundleVersion")

# The launcher's: inert keys, kept for the camera and microphone prompts and
# for App Sandbox (packaging/README.md, "Entitlements").
LAUNCHER_ENTITLEMENTS = {
    "com.apple.security.network.client",
    "com.apple.security.network.server",
    "com.apple.security.device.camera",
    "com.apple.security.device.audio-input",
    "com.apple.security.files.user-selected.read-write",
    "com.apple.security.files.downloads.read-write",
}
# Never on the launcher: with them, a library named by DYLD_INSERT_LIBRARIES
# (launchctl setenv, open --env) would load into it and act with the app's
# grants, or it could be debugged or make code at run time. It loads only
# libSystem and makes no code.
REFUSED_ON_LAUNCHER = {
    "com.apple.security.cs.allow-dyld-environment-variables",
    "com.apple.security.cs.disable-library-validation",
    "com.apple.security.cs.debugger",
    "com.apple.security.cs.allow-jit",
    "com.apple.security.cs.allow-unsigned-executable-memory",
}
# Node.js's: what V8 needs to compile JavaScript.
RUNTIME_ENTITLEMENTS = {
    "com.apple.security.cs.allow-jit",
    "com.apple.security.cs.allow-unsigned-executable-memory",
}
# Never on node: each lets code that was not signed with the bundle into it.
REFUSED_ON_RUNTIME = {
    "com.apple.security.cs.allow-dyld-environment-variables",
    "com.apple.security.cs.disable-library-validation",
    "com.apple.security.cs.disable-executable-page-protection",
    "com.apple.security.cs.debugger",
    "com.apple.security.get-task-allow",
}

EXPECTED_INFO_KEYS = {
    "CFBundleDevelopmentRegion",
    "CFBundleExecutable",
    "CFBundleIdentifier",
    "CFBundleInfoDictionaryVersion",
    "CFBundleName",
    "CFBundlePackageType",
    "CFBundleShortVersionString",
    "CFBundleVersion",
    "LSMinimumSystemVersion",
    "LSUIElement",
    "NSCameraUsageDescription",
    "NSMicrophoneUsageDescription",
}


def load(path):
    with open(path, "rb") as f:
        value = plistlib.load(f, fmt=plistlib.FMT_XML)
    if not isinstance(value, dict):
        raise SystemExit(f"{path}: top level is not a dictionary")
    return value


def check_keys(path, actual, expected):
    missing, extra = expected - actual.keys(), actual.keys() - expected
    if missing or extra:
        raise SystemExit(f"{path}: missing {sorted(missing)}, unexpected {sorted(extra)}")


def check_entitlements(path, whose, expected, refused):
    entitlements = load(path)
    back = sorted(entitlements.keys() & refused)
    if back:
        raise SystemExit(f"{path}: {', '.join(back)} must not be given to {whose}")
    check_keys(path, entitlements, expected)
    not_true = [k for k, v in entitlements.items() if v is not True]
    if not_true:
        raise SystemExit(f"{path}: not set to true: {sorted(not_true)}")


def main(info_path, entitlements_path, runtime_entitlements_path=None, identifier=None, version=None):
    check_entitlements(entitlements_path, "the launcher", LAUNCHER_ENTITLEMENTS, REFUSED_ON_LAUNCHER)
    if runtime_entitlements_path is not None:
        check_entitlements(runtime_entitlements_path, "the Node.js runtime", RUNTIME_ENTITLEMENTS,
                           REFUSED_ON_RUNTIME)

    info = load(info_path)
    check_keys(info_path, info, EXPECTED_INFO_KEYS)
    if "@" in "".join(str(v) for v in info.values()):
        raise SystemExit(f"{info_path}: unfilled placeholder")
    if info["CFBundleExecutable"] != "Mivo" or info["CFBundlePackageType"] != "APPL":
        raise SystemExit(f"{info_path}: executable must be Mivo in an APPL bundle")
    if info["LSUIElement"] is not True:
        raise SystemExit(f"{info_path}: LSUIElement must be true for a launcher without a window")
    major = int(info["LSMinimumSystemVersion"].split(".")[0])
    if major < 11:
        raise SystemExit(f"{info_path}: Apple silicon needs macOS 11 or later")
    if not IDENTIFIER_FORM.fullmatch(info["CFBundleIdentifier"]):
        raise SystemExit(f"{info_path}: CFBundleIdentifier {info['CFBundleIdentifier']!r} is not a reverse-DNS name")
    for key in VERSION_KEYS:
        if not VERSION_FORM.fullmatch(info[key]):
            raise SystemExit(f"{info_path}: {key} {info[key]!r} is not one to three numbers")
    if identifier is not None and info["CFBundleIdentifier"] != identifier:
        raise SystemExit(f"{info_path}: CFBundleIdentifier {info['CFBundleIdentifier']!r}, "
                         f"the build was asked for {identifier!r}")
    for key in VERSION_KEYS if version is not None else ():
        if info[key] != version:
            raise SystemExit(f"{info_path}: {key} {info[key]!r}, the build was asked for {version!r}")
    print(f"plists ok: {info['CFBundleIdentifier']} {info['CFBundleShortVersionString']}")


if __name__ == "__main__":
    arguments, asked = sys.argv[1:], {}
    if arguments[:1] in (["-h"], ["--help"]):
        print(__doc__.strip())
        sys.exit(0)
    unknown = [a for a in arguments if a.startswith("-") and a not in ("--identifier", "--version")]
    if unknown:
        print(f"check_plists: unknown option {unknown[0]!r}; --help says what it takes", file=sys.stderr)
        sys.exit(2)
    while arguments[:1] in (["--identifier"], ["--version"]) and len(arguments) >= 2:
        asked[arguments[0][2:]] = arguments[1]
        arguments = arguments[2:]
    if len(arguments) not in (2, 3):
        raise SystemExit(__doc__)
    main(*arguments, **asked)
