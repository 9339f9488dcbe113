#!/usr/bin/env python3
"""Parses the bundle's property lists and checks their keys and values.

Usage: check_plists.py INFO_PLIST ENTITLEMENTS
"""
import plistlib
import sys

EXPECTED_ENTITLEMENTS = {
    "com.apple.security.network.client",
    "com.apple.security.network.server",
    "com.apple.security.device.camera",
    "com.apple.security.device.audio-input",
    "com.apple.security.files.user-selected.read-write",
    "com.apple.security.files.downloads.read-write",
    "com.apple.security.cs.allow-jit",
    "com.apple.security.cs.allow-unsigned-executable-memory",
    "com.apple.security.cs.disable-library-validation",
    "com.apple.security.cs.allow-dyld-environment-variables",
    "com.apple.security.cs.debugger",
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


def main(info_path, entitlements_path):
    entitlements = load(entitlements_path)
    check_keys(entitlements_path, entitlements, EXPECTED_ENTITLEMENTS)
    not_true = [k for k, v in entitlements.items() if v is not True]
    if not_true:
        raise SystemExit(f"{entitlements_path}: not set to true: {sorted(not_true)}")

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
    print("plists ok")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])
