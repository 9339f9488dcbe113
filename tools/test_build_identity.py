#!/usr/bin/env python3
"""Checks where a build's version and commit come from.

- The version: CMake configures every program (Info.plist, mivo-log's
  --version) with the project's version, the same one tools/build-macos.sh
  takes by default; MIVO_VERSION in the environment overrides it, a
  -DMIVO_VERSION overrides both, and a version macOS would not take stops
  the configure.
- The commit: tools/build-macos.sh, the release build, refuses a work tree
  with uncommitted changes to tracked files (modified, staged or deleted),
  and one that is no git work tree, before it builds anything, unless
  MIVO_ALLOW_DIRTY=1; files git does not track (build trees, ignored or not)
  do not count. It runs here in a scratch repository holding this tree's
  tools/ and CMakeLists.txt, with tools/setup.sh and tools/zig-toolchain.sh
  replaced by stand-ins: reaching the toolchain stand-in is getting past the
  refusal.
- The record: Mivo.identity names the commit as `git describe --always
  --dirty` does, and reading it back gives that name; the second build of
  tools/check-macos.sh starts from that commit, lays this work tree's
  changes over it only for a build of uncommitted changes with
  MIVO_ALLOW_DIRTY=1, and refuses a record of no commit, of uncommitted
  changes, or of a commit the repository lacks.

Usage: tools/test_build_identity.py
Environment: none read.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PROJECT_VERSION = re.search(r"^project\(\w+ VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text(),
                            re.M).group(1)
REACHED = "stand-in toolchain reached"
GIT = ["git", "-c", "user.name=Test", "-c", "user.email=test@example.org", "-c", "commit.gpgsign=false"]


def clean_environment(**extra):
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith("MIVO_") and not key.startswith("GIT_")}
    environment.update(extra)
    return environment


class VersionTest(unittest.TestCase):
    """What CMake gives the programs of the build."""

    def configure(self, *arguments, environment=None):
        build = Path(tempfile.mkdtemp(prefix="build-identity-cmake."))
        self.addCleanup(shutil.rmtree, build)
        result = subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                                 "-DLAUNCHER_BUILD_TESTS=OFF", *arguments],
                                env=clean_environment(**(environment or {})), capture_output=True, text=True)
        return result, build

    def versions(self, build):
        """The version in Info.plist and the one mivo-log is compiled with."""
        plist = (build / "packaging" / "Info.plist").read_text()
        bundle = re.search(r"<key>CFBundleShortVersionString</key>\s*<string>([^<]*)</string>", plist).group(1)
        commands = (build / "compile_commands.json").read_text()
        reader = set(re.findall(r'MIVO_LOG_VERSION=\\+"([^"\\]*)\\+"', commands))
        return bundle, reader

    def test_every_program_gets_one_version(self):
        cases = [
            ("the project's", [], {}, PROJECT_VERSION),
            ("the environment's", [], {"MIVO_VERSION": "2.3.4"}, "2.3.4"),
            ("-D over the environment's", ["-DMIVO_VERSION=5.6"], {"MIVO_VERSION": "2.3.4"}, "5.6"),
            ("an empty environment variable", [], {"MIVO_VERSION": ""}, PROJECT_VERSION),
        ]
        for what, arguments, environment, expected in cases:
            with self.subTest(what):
                result, build = self.configure(*arguments, environment=environment)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.versions(build), (expected, {expected}))

    def test_a_version_macos_would_not_take_stops_the_configure(self):
        for version in ("v2", "1.2.3.4", "1.x"):
            with self.subTest(version):
                result, _ = self.configure(environment={"MIVO_VERSION": version})
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(f"MIVO_VERSION '{version}': expected one to three numbers", result.stderr)

    def test_the_release_build_defaults_to_the_same_version(self):
        result = subprocess.run(["bash", "-c", "source tools/macos-identity.sh && macosIdentity && "
                                 'echo "$bundleVersion"'], cwd=ROOT, env=clean_environment(),
                                capture_output=True, text=True, check=True)
        self.assertEqual(result.stdout.strip(), PROJECT_VERSION)


class ReleaseBuildTest(unittest.TestCase):
    """tools/build-macos.sh and the state of the work tree."""

    def setUp(self):
        self.tree = Path(tempfile.mkdtemp(prefix="build-identity-tree.")) / "src"
        self.addCleanup(shutil.rmtree, self.tree.parent)
        shutil.copytree(ROOT / "tools", self.tree / "tools")
        shutil.copy(ROOT / "CMakeLists.txt", self.tree / "CMakeLists.txt")
        shutil.copy(ROOT / ".gitignore", self.tree / ".gitignore")
        for name, text in (("setup.sh", "exit 0\n"), ("zig-toolchain.sh", f'echo "{REACHED}" >&2\nexit 1\n')):
            (self.tree / "tools" / name).write_text(f"#!/bin/sh\n{text}")
        self.git("init", "-q")
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "the tree")

    def git(self, *arguments):
        return subprocess.run([*GIT, *arguments], cwd=self.tree, check=True, capture_output=True, text=True,
                              env=clean_environment()).stdout

    def build(self, **environment):
        return subprocess.run(["bash", "tools/build-macos.sh"], cwd=self.tree, capture_output=True, text=True,
                              env=clean_environment(MIVO_BUNDLE_IDENTIFIER="org.mivo-test.browser",
                                                    **environment), timeout=60)

    def assertReached(self, result):
        self.assertIn(REACHED, result.stderr, result.stderr)

    def assertRefused(self, result, *texts):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertNotIn(REACHED, result.stderr)
        for text in texts:
            self.assertIn(text, result.stderr)
        self.assertFalse((self.tree / "build" / "macos").exists())

    def test_a_clean_tree_is_built(self):
        (self.tree / "notes.txt").write_text("not tracked\n")
        for artefact in ("build/macos/Mivo.identity", "build-macos-arm64/build.log"):
            (self.tree / artefact).parent.mkdir(parents=True, exist_ok=True)
            (self.tree / artefact).write_text("left by an earlier build\n")
        result = self.build()
        self.assertReached(result)
        self.assertNotIn("WARNING: uncommitted", result.stderr)

    def test_uncommitted_changes_are_refused_unless_allowed(self):
        def modified():
            with open(self.tree / "CMakeLists.txt", "a") as file:
                file.write("# changed\n")

        def staged():
            modified()
            self.git("add", "CMakeLists.txt")

        def deleted():
            (self.tree / "tools" / "demo.sh").unlink()

        for what, change, named in (("a modified file", modified, "CMakeLists.txt"),
                                    ("a staged change", staged, "CMakeLists.txt"),
                                    ("a deleted file", deleted, "tools/demo.sh")):
            with self.subTest(what):
                change()
                head = self.git("rev-parse", "--short=12", "HEAD").strip()
                self.assertRefused(self.build(), f"uncommitted changes to tracked files ({head}-dirty)", named,
                                   "MIVO_ALLOW_DIRTY=1")
                allowed = self.build(MIVO_ALLOW_DIRTY="1")
                self.assertReached(allowed)
                self.assertIn(f"WARNING: uncommitted changes built in (MIVO_ALLOW_DIRTY=1): {head}-dirty",
                              allowed.stderr)
                self.git("reset", "-q", "--hard")

    def test_a_tree_outside_git_is_refused_unless_allowed(self):
        shutil.rmtree(self.tree / ".git")
        self.assertRefused(self.build(), "is not a git work tree")
        allowed = self.build(MIVO_ALLOW_DIRTY="1")
        self.assertReached(allowed)
        self.assertIn("WARNING: not a git work tree", allowed.stderr)

    def test_the_record_names_the_commit(self):
        script = ('source tools/macos-identity.sh && macosIdentity && describeSourceCommit && '
                  'writeIdentityRecord record && readIdentityRecord record && echo "$recordedCommit"')
        head = self.git("rev-parse", "--short=12", "HEAD").strip()
        for what, change, expected in (("clean", None, head), ("tagged", "tag", "v9.9"),
                                       ("dirty", "dirty", "v9.9-dirty")):
            with self.subTest(what):
                if change == "tag":
                    self.git("tag", "-a", "-m", "a release", "v9.9")
                elif change == "dirty":
                    with open(self.tree / "CMakeLists.txt", "a") as file:
                        file.write("# changed\n")
                result = subprocess.run(["bash", "-c", script], cwd=self.tree, capture_output=True, text=True,
                                        env=clean_environment())
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.strip(), expected)
                self.assertIn(f"MIVO_COMMIT={expected}\n", (self.tree / "record").read_text())

    def test_the_second_build_starts_from_the_recorded_commit(self):
        head = self.git("rev-parse", "--short=12", "HEAD").strip()
        full = self.git("rev-parse", "HEAD").strip()
        self.git("tag", "-a", "-m", "a release", "v2.0")
        unknown = "0123456789ab"
        cases = [
            ("a commit", head, {}, (0, head, "no", "")),
            ("a tag", "v2.0", {}, (0, "v2.0", "no", "")),
            ("a tag and commits since", f"v2.0-1-g{head}", {}, (0, head, "no", "")),
            ("uncommitted changes", f"{head}-dirty", {},
             (1, "", "no", f"MIVO_COMMIT {head}-dirty: built from uncommitted changes, which no commit holds")),
            ("uncommitted changes, allowed", f"{head}-dirty", {"MIVO_ALLOW_DIRTY": "1"}, (0, head, "yes", "")),
            ("a commit this repository lacks", unknown, {}, (1, "", "no", f"MIVO_COMMIT {unknown} is no commit")),
            ("a lacking commit, allowed", f"{unknown}-dirty", {"MIVO_ALLOW_DIRTY": "1"},
             (1, "", "no", f"MIVO_COMMIT {unknown}-dirty is no commit")),
            ("no commit", "none", {}, (1, "", "no", "no MIVO_COMMIT")),
            ("an older record", "", {}, (1, "", "no", "no MIVO_COMMIT")),
        ]
        script = ('source tools/macos-identity.sh; rebuildPlan "$1"; status=$?; '
                  'printf "%s\\n" "$status" "$rebuildRevision" "$rebuildLaysOver" "$rebuildProblem"')
        for what, commit, environment, (status, revision, laysOver, problem) in cases:
            with self.subTest(what):
                result = subprocess.run(["bash", "-c", script, "-", commit], cwd=self.tree, capture_output=True,
                                        text=True, env=clean_environment(**environment))
                lines = result.stdout.split("\n")
                self.assertEqual(lines[:3], [str(status), revision, laysOver], result.stdout + result.stderr)
                self.assertTrue(lines[3].startswith(problem), lines[3])
                if revision:
                    checked = self.git("rev-parse", f"{revision}^{{commit}}").strip()
                    self.assertEqual(checked, full)

    def test_a_description_gives_its_commit(self):
        for description, commit in (("0123456789ab", "0123456789ab"), ("0123456789ab-dirty", "0123456789ab"),
                                    ("v1.4.2", "v1.4.2"), ("v1.4.2-3-g0123456789ab-dirty", "0123456789ab"),
                                    ("release-2-g-3-gabcdef012345", "abcdef012345")):
            with self.subTest(description):
                result = subprocess.run(["bash", "-c", 'source tools/macos-identity.sh && commitOfDescription "$1"',
                                         "-", description], cwd=self.tree, capture_output=True, text=True)
                self.assertEqual(result.stdout.strip(), commit)


if __name__ == "__main__":
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__.strip())
        sys.exit(0)
    if sys.argv[1:]:
        print(f"test_build_identity: unknown argument {sys.argv[1]!r}; --help says what it does", file=sys.stderr)
        sys.exit(2)
    unittest.main(verbosity=2)
