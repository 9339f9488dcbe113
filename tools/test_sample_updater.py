#!/usr/bin/env python3
"""Runs the sample updater (samples/bundle/.../updater/app.js, the demo's and
the sample log's stand-in) with node 22 from tools/node-runtimes.sh, once for
each instruction a failure.json beside it can give (what tools/demo.sh
writes for its options): the lines on each stream, in order, and the end
(exit status or signal) must be what was asked for; slow lines must come one
at a time, at least half a second apart. The launcher-killing instruction
kills a stand-in parent, never the test. Skipped when node-runtimes.sh
cannot give a node. And tools/demo.sh refuses, at once, options it cannot
hand on: two failures, counts out of range, an unknown stream or signal.

Usage: tools/test_sample_updater.py
Environment: none read.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
UPDATER = ROOT / "samples" / "bundle" / "Mivo.app" / "Contents" / "Resources" / "updater"
CHECKING = "检查更新..."
LATEST = "当前版本 1.0.0 已是最新"
LAST = "last line without a line feed"
SERVER = "warning: update server not configured, using the bundled version"


def findNode():
    try:
        result = subprocess.run([str(ROOT / "tools" / "node-runtimes.sh")], capture_output=True, text=True,
                                timeout=600)
    except (OSError, subprocess.TimeoutExpired):
        return None
    lines = result.stdout.split()
    return lines[0] if result.returncode == 0 and lines else None


NODE = None  # set in main, after the command line is checked


class SampleUpdaterTest(unittest.TestCase):
    def setUp(self):
        if NODE is None:
            self.skipTest("tools/node-runtimes.sh gave no node")
        self.folder = Path(tempfile.mkdtemp(prefix="sample-updater.")) / "updater"
        self.addCleanup(shutil.rmtree, self.folder.parent)
        shutil.copytree(UPDATER, self.folder)

    def run_updater(self, failure):
        if failure is not None:
            (self.folder / "failure.json").write_text(json.dumps(failure))
        started = time.monotonic()
        result = subprocess.run([NODE, str(self.folder / "app.js")], capture_output=True, text=True,
                                timeout=120)
        return result, time.monotonic() - started

    def test_each_instruction_does_what_it_says(self):
        mirrors = [f"warning: mirror {i} did not answer, trying the next one" for i in (1, 2, 3)]
        long = "x" * 70000
        cases = [
            ("no instruction", None, [CHECKING, LATEST, LAST], [SERVER], 0),
            ("exit", {"exit": 7}, [CHECKING, LATEST, LAST], [SERVER], 7),
            ("signal", {"signal": "SIGTERM"}, [CHECKING, LATEST, LAST], [SERVER], -signal.SIGTERM),
            ("a long line on stdout", {"longLine": "stdout"}, [long, CHECKING, LATEST, LAST], [SERVER], 0),
            ("a long line on stderr", {"longLine": "stderr"}, [CHECKING, LATEST, LAST], [long, SERVER], 0),
            ("more warnings", {"stderrLines": 3}, [CHECKING, LATEST, LAST], [SERVER, *mirrors], 0),
            ("slow lines, every fifth a warning, then an exit", {"slowLines": 6, "exit": 3},
             [CHECKING, *[f"downloading the update: part {i} of 6" for i in (1, 2, 3, 4, 6)], LATEST, LAST],
             [SERVER, "warning: mirror slow, 5 of 6 parts so far"], 3),
        ]
        for what, failure, stdout, stderr, status in cases:
            with self.subTest(what):
                result, took = self.run_updater(failure)
                self.assertEqual(result.stdout.split("\n"), stdout)
                self.assertEqual(result.stderr.rstrip("\n").split("\n"), stderr)
                self.assertEqual(result.returncode, status)
                parts = (failure or {}).get("slowLines", 0)
                self.assertGreaterEqual(took, 0.5 * parts * 0.9)

    def test_slow_lines_come_one_at_a_time(self):
        (self.folder / "failure.json").write_text(json.dumps({"slowLines": 3}))
        times = {}
        with subprocess.Popen([NODE, str(self.folder / "app.js")], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True) as process:
            for line in process.stdout:
                times[line.rstrip("\n")] = time.monotonic()
            process.wait(timeout=60)
        first, last = (times[f"downloading the update: part {i} of 3"] for i in (1, 3))
        self.assertGreaterEqual(last - first, 0.9)

    def test_the_launcher_kill_reaches_the_parent_alone(self):
        # A shell stands in for the launcher: it starts the updater, and the
        # updater's SIGKILL must end that shell.
        (self.folder / "failure.json").write_text(json.dumps({"killLauncher": True}))
        parent = subprocess.run(["/bin/sh", "-c", '"$0" "$1"; echo "parent lived on"', NODE,
                                 str(self.folder / "app.js")], capture_output=True, text=True, timeout=60)
        self.assertEqual(parent.returncode, -signal.SIGKILL)
        self.assertNotIn("parent lived on", parent.stdout)

    def test_a_broken_failure_file_is_said_and_ignored(self):
        (self.folder / "failure.json").write_text("{not json")
        result, _ = self.run_updater(None)
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stderr.startswith("failure.json: "), result.stderr)


class DemoCommandLineTest(unittest.TestCase):
    """tools/demo.sh refuses what it cannot hand the sample updater, before
    it installs, builds or runs anything (the stand-ins on PATH note a call)."""

    def test_wrong_options_are_refused_at_once(self):
        cases = [
            (["--exit", "3", "--kill-launcher"], "one failure at a time: --exit 3 and --kill-launcher"),
            (["--long-line", "stderr", "--stderr-lines", "2"], "one failure at a time: --long-line stderr and"),
            (["--slow", "0"], "--slow takes 1 to 3600 seconds, not 0"),
            (["--slow", "3601"], "--slow takes 1 to 3600 seconds, not 3601"),
            (["--stderr-lines"], "--stderr-lines needs a count from 1 to 100000"),
            (["--stderr-lines", "100001"], "--stderr-lines needs a count from 1 to 100000"),
            (["--long-line", "stdin"], "unknown argument 'stdin'"),
            (["--exit", "256"], "--exit needs a status from 0 to 255"),
            (["--signal", "NOSUCH"], "no signal 'NOSUCH'"),
        ]
        with tempfile.TemporaryDirectory() as scratch:
            calls = Path(scratch) / "calls"
            for tool in ("cmake", "apt-get", "unshare", "ninja", "node"):
                stand_in = Path(scratch) / tool
                stand_in.write_text(f'#!/bin/sh\necho {tool} >>"{calls}"\nexit 1\n')
                stand_in.chmod(0o755)
            for arguments, message in cases:
                with self.subTest(arguments):
                    result = subprocess.run(["bash", str(ROOT / "tools" / "demo.sh"), *arguments],
                                            capture_output=True, text=True, timeout=60,
                                            env={**os.environ, "PATH": f"{scratch}:{os.environ['PATH']}"})
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(result.stdout, "")
                    self.assertFalse(calls.exists())


if __name__ == "__main__":
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__.strip())
        sys.exit(0)
    if sys.argv[1:]:
        print(f"test_sample_updater: unknown argument {sys.argv[1]!r}; --help says what it does", file=sys.stderr)
        sys.exit(2)
    NODE = findNode()
    unittest.main(verbosity=2)
