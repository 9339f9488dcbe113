#!/usr/bin/env python3
"""Checks that every script in tools/ and packaging/ answers --help and
refuses an unknown option, having done nothing in either case.

Usage: tools/test_script_help.py

The scripts are found by listing the two folders (a file ending in .sh or .py,
executable, or starting with #!), so a new script is covered without a word
here. Each runs twice, in an empty scratch folder with HOME and TMPDIR in
empty folders of their own and, first on PATH, stand-ins for the commands
that build, install, run or sign (cmake, apt-get, unshare, node, codesign,
...), which only note that they were called:

  SCRIPT --help             exit status 0, text on standard output;
  SCRIPT --no-such-option   exit status 2, one line on standard error;

and in both, no stand-in called, nothing made in the scratch folders, and
no file of the source tree (build folders and .git aside) made, changed or
removed. Each run gets 60 s. Prints one line per check and a verdict; exit
status 1 when a check failed.
Environment: none read.
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FOLDERS = ("tools", "packaging")

# Commands whose call means that a script went to work.
STAND_INS = [
    "apt-get", "dpkg", "cmake", "ctest", "ninja", "make", "gcc", "g++", "cc", "clang",
    "clang++", "zig", "node", "unshare", "chroot", "mount", "setpriv", "valgrind",
    "curl", "wget", "tar", "unzip", "zip", "codesign", "xcrun", "spctl", "ditto",
    "lipo", "dsymutil", "plutil", "notarytool", "security",
]
TIMEOUT_SECONDS = 60


def scripts():
    """Every script under the folders, as paths relative to the root, sorted."""
    found = []
    for folder in FOLDERS:
        for path in sorted((ROOT / folder).rglob("*")):
            if not path.is_file():
                continue
            with open(path, "rb") as file:
                shebang = file.read(2) == b"#!"
            if path.suffix in (".sh", ".py") or os.access(path, os.X_OK) or shebang:
                found.append(path.relative_to(ROOT).as_posix())
    return found


def interpreter(script):
    """How a script is started: by its suffix or first line; bash for the rest,
    so that a script meant to be sourced is run too."""
    path = ROOT / script
    with open(path, "rb") as file:
        first = file.readline()
    if script.endswith(".py") or b"python" in first:
        return [sys.executable]
    return ["bash"]


def treeState():
    """Each file of the source tree with its size and modification time."""
    state = {}
    for directory, subdirectories, files in os.walk(ROOT):
        if Path(directory) == ROOT:
            subdirectories[:] = [d for d in subdirectories
                                 if d != ".git" and not d.startswith("build")]
        for name in files:
            path = os.path.join(directory, name)
            try:
                status = os.lstat(path)
            except FileNotFoundError:
                continue
            state[os.path.relpath(path, ROOT)] = (status.st_size, status.st_mtime_ns)
    return state


def makeStandIns(folder, calls):
    for name in STAND_INS:
        path = folder / name
        path.write_text(f'#!/bin/sh\necho "{name} $*" >>"{calls}"\nexit 1\n')
        path.chmod(0o755)


def contents(folder):
    return sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*"))


def run(script, argument, scratch):
    """Runs the script once; returns (status or None on timeout, stdout,
    stderr, what it did: a list of texts)."""
    cwd, home, tmp, bin_ = (scratch / n for n in ("cwd", "home", "tmp", "bin"))
    calls = scratch / "calls"
    for folder in (cwd, home, tmp, bin_):
        folder.mkdir()
    makeStandIns(bin_, calls)
    environment = {
        "PATH": f"{bin_}:{os.environ.get('PATH', '/usr/bin:/bin')}",
        "HOME": str(home),
        "TMPDIR": str(tmp),
        "LANG": "C.UTF-8",
    }
    before = treeState()
    process = subprocess.Popen(interpreter(script) + [str(ROOT / script), argument], cwd=cwd,
                               env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        stdout, stderr = process.communicate(timeout=TIMEOUT_SECONDS)
        status = process.returncode
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, 9)
        stdout, stderr = process.communicate()
        status = None
    done = []
    if calls.exists():
        done += [f"called {line}" for line in calls.read_text().splitlines()]
    for folder, name in ((cwd, "its working folder"), (home, "HOME"), (tmp, "TMPDIR")):
        done += [f"made {entry} in {name}" for entry in contents(folder)]
    after = treeState()
    for path in sorted(set(before) | set(after)):
        if before.get(path) != after.get(path):
            change = "made" if path not in before else "removed" if path not in after else "changed"
            done.append(f"{change} {path}")
    return status, stdout.decode(errors="replace"), stderr.decode(errors="replace"), done


def check(script, argument, scratch):
    """The faults of one run, as texts; none when it behaved."""
    status, stdout, stderr, done = run(script, argument, scratch)
    faults = [f"did something: {what}" for what in done[:5]]
    if status is None:
        faults.append(f"still running after {TIMEOUT_SECONDS} s")
    elif argument == "--help":
        if status != 0:
            faults.append(f"exit status {status}, not 0")
        if not stdout.strip():
            faults.append("printed nothing on standard output")
    else:
        if status != 2:
            faults.append(f"exit status {status}, not 2")
        lines = stderr.strip("\n").split("\n") if stderr.strip() else []
        if len(lines) != 1:
            faults.append(f"{len(lines)} lines on standard error, not 1")
    if faults and stderr.strip():
        faults.append("its standard error ends: " + stderr.strip()[-300:].replace("\n", " | "))
    return faults


def main(arguments):
    if arguments[:1] in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    if arguments:
        print(f"tools/test_script_help.py takes no arguments, got {arguments[0]!r}; "
              "--help says what it does", file=sys.stderr)
        return 2
    failed = checked = 0
    for script in scripts():
        for argument in ("--help", "--no-such-option"):
            checked += 1
            with tempfile.TemporaryDirectory() as scratch:
                faults = check(script, argument, Path(scratch))
            if faults:
                failed += 1
                print(f"FAIL  {script} {argument}: " + "; ".join(faults))
            else:
                print(f"ok    {script} {argument}")
    if failed:
        print(f"test_script_help: FAIL: {failed} of {checked} checks failed")
        return 1
    print(f"test_script_help: PASS: {checked} checks")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
