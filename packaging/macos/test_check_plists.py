#!/usr/bin/env python3
"""Runs check_plists.py on the repository's entitlements and on copies with
one key added or taken away: the repository's pass; a copy of the launcher's
with any of the keys that let other code into it (or make code at run time),
and a copy of the runtime's with any key that lets unsigned code into node,
fail with a message that names the key.

Usage: test_check_plists.py INFO_PLIST
"""
import os
import plistlib
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_plists.py")
LAUNCHER = os.path.join(HERE, "Mivo.entitlements")
RUNTIME = os.path.join(HERE, "NodeRuntime.entitlements")
INFO_PLIST = None  # from the command line

INJECTION_AND_CODE_GENERATION = [
    "com.apple.security.cs.allow-dyld-environment-variables",
    "com.apple.security.cs.disable-library-validation",
    "com.apple.security.cs.debugger",
    "com.apple.security.cs.allow-jit",
    "com.apple.security.cs.allow-unsigned-executable-memory",
]
UNSIGNED_CODE_INTO_NODE = [
    "com.apple.security.cs.allow-dyld-environment-variables",
    "com.apple.security.cs.disable-library-validation",
    "com.apple.security.cs.disable-executable-page-protection",
    "com.apple.security.cs.debugger",
    "com.apple.security.get-task-allow",
]


def changed(path, directory, add=(), remove=()):
    """A copy of the entitlements at `path` with keys added (true) or removed."""
    with open(path, "rb") as f:
        entitlements = plistlib.load(f)
    for key in add:
        entitlements[key] = True
    for key in remove:
        del entitlements[key]
    copy = os.path.join(directory, os.path.basename(path))
    with open(copy, "wb") as f:
        plistlib.dump(entitlements, f)
    return copy


def check(launcher, runtime):
    return subprocess.run([sys.executable, CHECK, INFO_PLIST, launcher, runtime],
                          capture_output=True, text=True)


class CheckPlistsTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def assertRefused(self, result, *texts):
        self.assertNotEqual(result.returncode, 0, result.stdout)
        for text in texts:
            self.assertIn(text, result.stderr)

    def test_the_repositorys_entitlements_pass(self):
        result = check(LAUNCHER, RUNTIME)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_key_that_lets_code_into_the_launcher_is_refused(self):
        for key in INJECTION_AND_CODE_GENERATION:
            with self.subTest(key=key):
                result = check(changed(LAUNCHER, self.directory.name, add=[key]), RUNTIME)
                self.assertRefused(result, key, "must not be given to the launcher")

    def test_a_key_that_lets_unsigned_code_into_node_is_refused(self):
        for key in UNSIGNED_CODE_INTO_NODE:
            with self.subTest(key=key):
                result = check(LAUNCHER, changed(RUNTIME, self.directory.name, add=[key]))
                self.assertRefused(result, key, "must not be given to the Node.js runtime")

    def test_a_missing_or_unknown_key_is_refused(self):
        cases = [
            ("launcher without the camera", LAUNCHER, {"remove": ["com.apple.security.device.camera"]},
             "missing ['com.apple.security.device.camera']"),
            ("launcher with an unknown key", LAUNCHER, {"add": ["com.example.unknown"]},
             "unexpected ['com.example.unknown']"),
            ("runtime without JIT", RUNTIME, {"remove": ["com.apple.security.cs.allow-jit"]},
             "missing ['com.apple.security.cs.allow-jit']"),
        ]
        for name, path, change, text in cases:
            with self.subTest(name):
                copy = changed(path, self.directory.name, **change)
                launcher, runtime = (copy, RUNTIME) if path == LAUNCHER else (LAUNCHER, copy)
                self.assertRefused(check(launcher, runtime), text)


if __name__ == "__main__":
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__.strip())
        sys.exit(0)
    if sys.argv[1:2] and sys.argv[1].startswith("-"):
        print(f"test_check_plists: unknown option {sys.argv[1]!r}; --help says what it takes", file=sys.stderr)
        sys.exit(2)
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    INFO_PLIST = sys.argv.pop(1)
    unittest.main()
