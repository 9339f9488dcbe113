#!/usr/bin/env python3
"""Runs packaging/macos/sign-and-notarize.sh on a copy of the cross-built
Mivo.app, with stand-ins for codesign, xcrun, spctl, ditto and plutil on PATH
that record their calls and answer as Apple's tools do, and checks what it
asked them to do: every nested Mach-O signed (and nothing else), deepest
first, the bundle last, the flags, the entitlements file of each, then
verification, the read-back of each signature and its entitlements,
notarisation, stapling, assessment and the zips in that order; that it stops
at the first tool that fails, with that tool's message, and at the first file
signed with other entitlements than it was meant to get; that it refuses the
placeholder identifier before signing anything; and that --help explains
without doing anything.

The copy gets a Node.js runtime, an updater and native modules: slices of
the launcher itself (Mach-O files like any other), and files that only start
like one, under names that do not give them away.

Usage: test_sign_and_notarize.py [BUNDLE]
BUNDLE defaults to build/macos/Mivo.app, built by tools/build-macos.sh when
missing; it is never changed. Prints one line per case and a verdict.
"""
import fnmatch
import json
import os
import plistlib
import shutil
import stat
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "packaging/macos/sign-and-notarize.sh")
LAUNCHER_ENTITLEMENTS = os.path.join(ROOT, "packaging/macos/Mivo.entitlements")
RUNTIME_ENTITLEMENTS = os.path.join(ROOT, "packaging/macos/NodeRuntime.entitlements")
IDENTITY = "Developer ID Application: Example Company (TEAM123456)"
PROFILE = "mivo-notary"
# Each run of the script ends by then, or the case fails.
DEADLINE_SECONDS = 300
# What --help may print: one screen.
HELP_LINES = 40

# What the copy's Info.plist says: a release's identifier, not the placeholder.
RELEASE_IDENTIFIER = "com.yourcompany.mivo"

# One program for all five tools, told apart by the name it was called by.
# codesign keeps what it signed in STANDIN_STATE; STANDIN_SIGN_OTHERWISE
# (["PATTERN", "+KEY" or "-KEY"...]) makes it sign the files that match with
# an entitlement more or less than it was given.
STANDIN = r'''#!/usr/bin/env python3
import fnmatch, hashlib, json, os, plistlib, sys, zipfile

tool = os.path.basename(sys.argv[0])
args = sys.argv[1:]
with open(os.environ["STANDIN_LOG"], "a") as log:
    log.write(json.dumps([tool] + args) + "\n")
call = " ".join([tool] + args)
pattern = os.environ.get("STANDIN_FAIL", "")
if pattern and fnmatch.fnmatchcase(call, pattern):
    sys.stderr.write(f"{tool}: stand-in refuses: {call}\n")
    sys.exit(3)

def state(path):
    name = hashlib.sha256(os.path.abspath(path).encode()).hexdigest()
    return os.path.join(os.environ["STANDIN_STATE"], name)

def signatureOf(path):
    try:
        with open(state(path)) as f:
            return json.load(f)
    except FileNotFoundError:
        sys.stderr.write(f"{path}: code object is not signed at all\n")
        sys.exit(1)

if tool == "codesign":
    if "--sign" in args:
        entitlements = None
        if "--entitlements" in args:
            with open(args[args.index("--entitlements") + 1], "rb") as f:
                entitlements = plistlib.load(f)
        change = json.loads(os.environ.get("STANDIN_SIGN_OTHERWISE", "[]"))
        if change and fnmatch.fnmatchcase(args[-1], change[0]):
            entitlements = dict(entitlements or {})
            for key in change[1:]:
                if key[0] == "+":
                    entitlements[key[1:]] = True
                else:
                    entitlements.pop(key[1:], None)
        with open(state(args[-1]), "w") as f:
            json.dump({"runtime": args[args.index("--options") + 1] == "runtime"
                       if "--options" in args else False,
                       "timestamp": "--timestamp" in args,
                       "entitlements": entitlements}, f)
    elif args[:4] == ["-d", "--entitlements", "-", "--xml"]:
        signature = signatureOf(args[-1])
        sys.stderr.write(f"Executable={args[-1]}\n")
        # One line, keys in the order they were signed; nothing at all for
        # code signed without entitlements.
        if signature["entitlements"] is not None:
            text = plistlib.dumps(signature["entitlements"], sort_keys=False).decode()
            sys.stdout.write("".join(line.strip() for line in text.splitlines()))
    elif args[0] == "-dvv":
        signature = signatureOf(args[-1])
        hidden = os.environ.get("STANDIN_HIDE", "")
        flags = "0x10000(runtime)" if signature["runtime"] and hidden != "runtime" else "0x0(none)"
        sys.stderr.write(f"Executable={args[-1]}\nIdentifier=com.example.mivo\n"
                         f"CodeDirectory v=20500 size=512 flags={flags} hashes=9+7 location=embedded\n")
        if signature["timestamp"] and hidden != "timestamp":
            sys.stderr.write("Timestamp=15 Dec 2026 at 14:05:14\n")
elif tool == "ditto":
    source, target = args[-2], args[-1]
    if not os.path.isdir(source) or args[:3] != ["-c", "-k", "--keepParent"]:
        sys.stderr.write(f"ditto: cannot zip {source}\n")
        sys.exit(1)
    parent = os.path.dirname(os.path.abspath(source))
    with zipfile.ZipFile(target, "w") as z:
        for top, dirs, files in os.walk(source):
            for name in sorted(dirs + files):
                path = os.path.join(top, name)
                info = zipfile.ZipInfo(os.path.relpath(path, parent) + ("/" if os.path.isdir(path) else ""))
                info.external_attr = (os.lstat(path).st_mode & 0xFFFF) << 16
                z.writestr(info, b"" if os.path.isdir(path) else open(path, "rb").read())
elif tool == "xcrun" and args[:2] == ["notarytool", "submit"]:
    if not zipfile.is_zipfile(args[2]):
        sys.stderr.write(f"Error: {args[2]} is no zip\n")
        sys.exit(1)
    print(f"Conducting pre-submission checks for {os.path.basename(args[2])}...\n"
          "  id: 2f0c7d1e-0000-4000-8000-000000000001\n"
          f"  status: {os.environ.get('STANDIN_NOTARY_STATUS', 'Accepted')}")
elif tool == "xcrun" and args[0] == "stapler":
    print(f"The {args[1]} action worked!")
elif tool == "spctl":
    sys.stderr.write(f"{args[-1]}: accepted\nsource=Notarized Developer ID\n")
elif tool == "plutil":
    source, out = args[-1], args[args.index("-o") + 1]
    try:
        with open(source, "rb") as f:
            value = plistlib.load(f)
    except Exception as e:
        sys.stderr.write(f"{source}: Property List error: {e}\n")
        sys.exit(1)
    if args[0] == "-extract":
        if not isinstance(value, dict) or args[1] not in value:
            sys.stderr.write(f"Could not extract value, error: No value at that key path "
                             f"or invalid key path: {args[1]}\n")
            sys.exit(1)
        value = value[args[1]]
    data = plistlib.dumps(value, sort_keys=True)
    if out == "-":
        sys.stdout.buffer.write(data)
    else:
        with open(out, "wb") as f:
            f.write(data)
'''

# Files the test puts into the copy, beside what the build left there: path
# under Contents/ | how to make it | whether it is Mach-O (and so signed).
def sliceOf(arch):
    return ("slice", arch)


def startingWith(hexBytes):
    return ("bytes", bytes.fromhex(hexBytes) + b"\0" * 56)


FILES = [
    ("Resources/nodejs/node", ("copy", "MacOS/Mivo"), True),
    ("Resources/updater/app.js", ("text", "require('./node_modules/addon')\n"), False),
    ("Resources/updater/node_modules/addon/build/Release/addon.node", sliceOf("arm64"), True),
    ("Resources/updater/node_modules/addon/lib/libhelper.dylib", sliceOf("x86_64"), True),
    ("Resources/updater/node_modules/addon/prebuilds/fetch", sliceOf("arm64"), True),
    ("Resources/updater/node_modules/addon/index.js", ("text", "module.exports = {}\n"), False),
    # Every magic, under names that say nothing.
    ("Resources/updater/magic/be32", startingWith("feedface"), True),
    ("Resources/updater/magic/be64", startingWith("feedfacf"), True),
    ("Resources/updater/magic/le32", startingWith("cefaedfe"), True),
    ("Resources/updater/magic/le64", startingWith("cffaedfe"), True),
    ("Resources/updater/magic/fat", startingWith("cafebabe00000002"), True),
    ("Resources/updater/magic/fat64", startingWith("cafebabf00000002"), True),
    ("Resources/updater/magic/fatSwapped", startingWith("bebafeca02000000"), True),
    ("Resources/updater/magic/fat64Swapped", startingWith("bfbafeca02000000"), True),
    # Look-alikes that are no Mach-O.
    ("Resources/updater/magic/javaClass", startingWith("cafebabe00000034"), False),
    ("Resources/updater/magic/javaClassSwapped", startingWith("bebafeca34000000"), False),
    ("Resources/updater/magic/noSlices", startingWith("cafebabe00000000"), False),
    ("Resources/updater/magic/textNamed.node", ("text", "not a module\n"), False),
    ("Resources/updater/magic/empty.dylib", ("text", ""), False),
    ("Resources/updater/magic/cutShort", ("raw", bytes.fromhex("feed")), False),
    ("Resources/updater/magic/link.node", ("link", "../node_modules/addon/build/Release/addon.node"), False),
]

def signedOtherwise(pattern, *changes):
    return {"STANDIN_SIGN_OTHERWISE": json.dumps([pattern, *changes])}


DISABLE_LIBRARY_VALIDATION = "com.apple.security.cs.disable-library-validation"

# The runs that fail: case | environment of the stand-ins | the call that
# fails (the script must make no call after it but plutil's reading) | the
# texts of the failure the script must print (the stand-in's own message, or
# the script's).
FAILURES = [
    ("NativeModuleSignature", {"STANDIN_FAIL": "codesign --force * */addon.node"},
     "codesign --force * */addon.node", "codesign: stand-in refuses"),
    ("RuntimeSignature", {"STANDIN_FAIL": "codesign --force * */nodejs/node"},
     "codesign --force * */nodejs/node", "codesign: stand-in refuses"),
    ("BundleSignature", {"STANDIN_FAIL": "codesign --force * */Mivo.app"},
     "codesign --force * */Mivo.app", "codesign: stand-in refuses"),
    ("Verification", {"STANDIN_FAIL": "codesign --verify *"},
     "codesign --verify *", "codesign: stand-in refuses"),
    ("DisplayOfTheBundle", {"STANDIN_FAIL": "codesign -dvv */Mivo.app"},
     "codesign -dvv */Mivo.app", "codesign: stand-in refuses"),
    ("NoRuntimeFlagShown", {"STANDIN_HIDE": "runtime"},
     "codesign -dvv *", "without the hardened runtime"),
    ("NoTimestampShown", {"STANDIN_HIDE": "timestamp"},
     "codesign -dvv *", "has no secure timestamp"),
    ("DisplayOfEntitlements", {"STANDIN_FAIL": "codesign -d --entitlements * */nodejs/node"},
     "codesign -d --entitlements * */nodejs/node", "codesign: stand-in refuses"),
    ("EntitlementsOfNestedCode", signedOtherwise("*/addon.node", "+" + DISABLE_LIBRARY_VALIDATION),
     "codesign -d --entitlements - --xml */addon.node",
     ("addon.node is signed with other entitlements than none",
      f"+\t<key>{DISABLE_LIBRARY_VALIDATION}</key>")),
    ("EntitlementsOfTheRuntime", signedOtherwise("*/nodejs/node", "+" + DISABLE_LIBRARY_VALIDATION),
     "codesign -d --entitlements - --xml */nodejs/node",
     (f"nodejs/node is signed with other entitlements than {RUNTIME_ENTITLEMENTS}",
      f"+\t<key>{DISABLE_LIBRARY_VALIDATION}</key>")),
    ("EntitlementsOfTheBundle", signedOtherwise("*/Mivo.app", "-com.apple.security.device.camera"),
     "codesign -d --entitlements - --xml */Mivo.app",
     (f"Mivo.app is signed with other entitlements than {LAUNCHER_ENTITLEMENTS}",
      "-\t<key>com.apple.security.device.camera</key>")),
    ("ZipForNotarisation", {"STANDIN_FAIL": "ditto *"}, "ditto *", "ditto: stand-in refuses"),
    ("NotaryRefuses", {"STANDIN_FAIL": "xcrun notarytool *"},
     "xcrun notarytool *", "xcrun: stand-in refuses"),
    ("NotaryFindsInvalid", {"STANDIN_NOTARY_STATUS": "Invalid"},
     "xcrun notarytool *", "notarytool log 2f0c7d1e-0000-4000-8000-000000000001"),
    ("Staple", {"STANDIN_FAIL": "xcrun stapler staple *"},
     "xcrun stapler staple *", "xcrun: stand-in refuses"),
    ("StapleValidation", {"STANDIN_FAIL": "xcrun stapler validate *"},
     "xcrun stapler validate *", "xcrun: stand-in refuses"),
    ("Assessment", {"STANDIN_FAIL": "spctl *"}, "spctl *", "spctl: stand-in refuses"),
    ("ZipOfTheStapledBundle", {"STANDIN_FAIL": "ditto * */Mivo-notarized.zip"},
     "ditto * */Mivo-notarized.zip", "ditto: stand-in refuses"),
]

# Bundles the script must refuse before any tool runs: case | change to the
# copy | a text of the refusal.
REFUSALS = [
    ("NoRuntime", lambda app: os.remove(f"{app}/Contents/Resources/nodejs/node"),
     "the Node.js runtime is missing"),
    ("RuntimeNotMachO", lambda app: writeFile(f"{app}/Contents/Resources/nodejs/node", b"#!/bin/sh\n"),
     "the Node.js runtime is missing or no Mach-O"),
    ("NestedFramework", lambda app: os.makedirs(f"{app}/Contents/Frameworks/Helper.framework"),
     "a nested bundle"),
    ("PlaceholderIdentifier", lambda app: setIdentifier(app, "com.example.mivo"),
     "CFBundleIdentifier is com.example.mivo, the placeholder"),
    ("AnotherExampleIdentifier", lambda app: setIdentifier(app, "com.example.browser"),
     "CFBundleIdentifier is com.example.browser, the placeholder"),
    ("ExampleIdentifierInCapitals", lambda app: setIdentifier(app, "COM.Example.Mivo"),
     "CFBundleIdentifier is COM.Example.Mivo, the placeholder"),
    ("NoIdentifier", lambda app: setIdentifier(app, None), "cannot read CFBundleIdentifier"),
]


def writeFile(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def fill(app):
    contents = os.path.join(app, "Contents")
    for relative, (kind, what), _ in FILES:
        path = os.path.join(contents, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "copy":
            shutil.copy2(os.path.join(contents, what), path)
            os.chmod(path, 0o755)
        elif kind == "slice":
            subprocess.run(["llvm-lipo-14", "-thin", what, os.path.join(contents, "MacOS/Mivo"),
                            "-output", path], check=True)
        elif kind == "bytes" or kind == "raw":
            writeFile(path, what)
        elif kind == "text":
            writeFile(path, what.encode())
        elif kind == "link":
            os.symlink(what, path)
    setIdentifier(app, RELEASE_IDENTIFIER)


def setIdentifier(app, identifier):
    path = os.path.join(app, "Contents/Info.plist")
    with open(path, "rb") as f:
        info = plistlib.load(f)
    if identifier is None:
        del info["CFBundleIdentifier"]
    else:
        info["CFBundleIdentifier"] = identifier
    with open(path, "wb") as f:
        plistlib.dump(info, f)


def fnmatchCall(call, pattern):
    return fnmatch.fnmatchcase(" ".join(call), pattern)


def run(template, scratch, environment, arguments=None):
    """Copies the filled bundle, runs the script on it; returns the copy,
    the script's result, the calls the stand-ins saw and, of those, the
    plutil calls that only read property lists (left out of the calls)."""
    case = tempfile.mkdtemp(dir=scratch)
    app = os.path.join(case, "Mivo.app")
    shutil.copytree(template, app, symlinks=True)
    state = os.path.join(case, "state")
    os.mkdir(state)
    log = os.path.join(case, "calls")
    open(log, "w").close()
    env = dict(os.environ, PATH=os.path.join(scratch, "bin") + os.pathsep + os.environ["PATH"],
               STANDIN_LOG=log, STANDIN_STATE=state, TMPDIR=case, **environment)
    result = subprocess.run([SCRIPT] + (arguments or [app, IDENTITY, PROFILE]), env=env,
                            capture_output=True, text=True, timeout=DEADLINE_SECONDS)
    with open(log) as f:
        calls = [json.loads(line) for line in f]
    reads = [c for c in calls if c[0] == "plutil"]
    return app, result, [c for c in calls if c[0] != "plutil"], reads


def signCalls(calls):
    return [c for c in calls if c[0] == "codesign" and "--sign" in c]


def checkSuccess(app, result, calls, reads):
    problems = []
    if result.returncode != 0:
        return [f"exit status {result.returncode}: {result.stderr.strip()}"]
    contents = os.path.join(app, "Contents")
    readIdentifier = ["plutil", "-extract", "CFBundleIdentifier", "xml1", "-o", "-",
                      os.path.join(contents, "Info.plist")]
    if reads[:1] != [readIdentifier]:
        problems.append(f"the identifier is not read first: {reads[:1]}")
    runtime = os.path.join(contents, "Resources/nodejs/node")
    expected = {os.path.join(contents, relative) for relative, _, machO in FILES if machO}
    signs = signCalls(calls)
    signed = [c[-1] for c in signs]

    if not signed or signed[-1] != app:
        problems.append(f"the bundle is not signed last: {signed[-1:]}")
    nested = signed[:-1]
    if set(nested) != expected or len(nested) != len(expected):
        problems.append(f"nested code signed: missing {sorted(expected - set(nested))}, "
                        f"not expected {sorted(set(nested) - expected)}, {len(nested)} signatures")
    depths = [path.count("/") for path in nested]
    if depths != sorted(depths, reverse=True):
        problems.append(f"not innermost first: {nested}")
    for call in signs:
        path = call[-1]
        entitlements = {runtime: RUNTIME_ENTITLEMENTS, app: LAUNCHER_ENTITLEMENTS}.get(path)
        wanted = ["codesign", "--force", "--options", "runtime", "--timestamp"]
        if entitlements:
            wanted += ["--entitlements", entitlements]
        wanted += ["--sign", IDENTITY, path]
        if call != wanted:
            problems.append(f"signed as {call[1:]}, expected {wanted[1:]}")

    # After the signatures: exactly these calls, in this order.
    rest = calls[len(signs):]
    # The verification, then two read-backs of each signed file, then the zip.
    zipAt = 1 + 2 * len(signed)
    submission = rest[zipAt][-1] if len(rest) > zipAt else "?"
    zipPath = os.path.join(os.path.dirname(app), "Mivo-notarized.zip")
    wantedRest = ([["codesign", "--verify", "--strict", "--deep", "--verbose=2", app]]
                  + [call for path in signed
                     for call in (["codesign", "-dvv", path],
                                  ["codesign", "-d", "--entitlements", "-", "--xml", path])]
                  + [["ditto", "-c", "-k", "--keepParent", app, submission],
                     ["xcrun", "notarytool", "submit", submission, "--keychain-profile", PROFILE, "--wait"],
                     ["xcrun", "stapler", "staple", app],
                     ["xcrun", "stapler", "validate", app],
                     ["spctl", "--assess", "--type", "execute", "--verbose=2", app],
                     ["ditto", "-c", "-k", "--keepParent", app, zipPath]])
    if calls[: len(signs)] != signs:
        problems.append("a call other than signing came before the last signature")
    if rest != wantedRest:
        for i, (got, want) in enumerate(zip(rest + [[]] * len(wantedRest), wantedRest)):
            if got != want:
                problems.append(f"call {len(signs) + i + 1} after the signatures: {got}, expected {want}")
                break
        if len(rest) > len(wantedRest):
            problems.append(f"calls after the last expected one: {rest[len(wantedRest):]}")
    if not result.stdout.rstrip().endswith(f"zip: {zipPath}"):
        problems.append(f"last line is not the zip's path: {result.stdout.strip().splitlines()[-1:]}")
    for path in signed:
        meant = {runtime: RUNTIME_ENTITLEMENTS, app: LAUNCHER_ENTITLEMENTS}.get(path, "none")
        lines = [line for line in result.stdout.splitlines() if line.startswith(f"checked {path}: ")]
        if not lines or not lines[0].startswith(f"checked {path}: flags=0x10000(runtime), Timestamp="):
            problems.append(f"no line shows the runtime flag and the timestamp of {path}")
        elif not lines[0].endswith(f", entitlements: {os.path.basename(meant)}"):
            problems.append(f"the line of {path} does not name {os.path.basename(meant)}: {lines[0]}")
    return problems


def checkFailure(result, calls, failingCall, messages):
    problems = []
    if result.returncode == 0:
        problems.append("exit status 0")
    failing = [i for i, call in enumerate(calls) if fnmatchCall(call, failingCall)]
    if not failing:
        problems.append(f"no call matches {failingCall!r}")
    elif failing[0] != len(calls) - 1:
        problems.append(f"{len(calls) - 1 - failing[0]} calls after the failing one, "
                        f"starting with {calls[failing[0] + 1]}")
    for message in [messages] if isinstance(messages, str) else messages:
        if message not in result.stdout + result.stderr:
            problems.append(f"does not say {message!r}: {result.stderr.strip()[-300:]}")
    return problems


def checkHelp(result, calls):
    problems = []
    if result.returncode != 0:
        problems.append(f"exit status {result.returncode}: {result.stderr.strip()}")
    if calls:
        problems.append(f"{len(calls)} tool calls, the first {calls[0]}")
    for text in ("usage: sign-and-notarize.sh APP IDENTITY NOTARY_PROFILE", "com.example",
                 "NodeRuntime.entitlements", "codesign -d --entitlements - --xml",
                 "Mivo-notarized.zip"):
        if text not in result.stdout:
            problems.append(f"does not say {text!r}")
    lines = result.stdout.splitlines()
    if len(lines) > HELP_LINES:
        problems.append(f"{len(lines)} lines, more than a screen of {HELP_LINES}")
    return problems


def checkRuntimeEntitlements():
    with open(RUNTIME_ENTITLEMENTS, "rb") as f:
        entitlements = plistlib.load(f, fmt=plistlib.FMT_XML)
    wanted = {"com.apple.security.cs.allow-jit": True,
              "com.apple.security.cs.allow-unsigned-executable-memory": True}
    return [] if entitlements == wanted else [f"{RUNTIME_ENTITLEMENTS} holds {entitlements}"]


def report(name, problems, failures):
    if problems:
        print(f"FAIL {name}")
        for problem in problems:
            print(f"  {problem}")
        failures.append(name)
    else:
        print(f"PASS {name}")


def main():
    bundle = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/macos/Mivo.app")
    subprocess.run([os.path.join(ROOT, "tools/setup.sh"), "llvm-14"], check=True)
    if len(sys.argv) == 1 and not os.path.isdir(bundle):
        print("no build/macos/Mivo.app: building it with tools/build-macos.sh", flush=True)
        subprocess.run([os.path.join(ROOT, "tools/build-macos.sh")], check=True, stdout=subprocess.DEVNULL)

    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        bin = os.path.join(scratch, "bin")
        os.mkdir(bin)
        writeFile(os.path.join(bin, "standin"), STANDIN.encode(), 0o755)
        for tool in ("codesign", "xcrun", "spctl", "ditto", "plutil"):
            os.symlink("standin", os.path.join(bin, tool))
        template = os.path.join(scratch, "template", "Mivo.app")
        shutil.copytree(bundle, template, symlinks=True)
        fill(template)

        report("RuntimeEntitlementsOnlyWhatNodeNeeds", checkRuntimeEntitlements(), failures)

        app, result, calls, reads = run(template, scratch, {})
        problems = checkSuccess(app, result, calls, reads)
        zipPath = os.path.join(os.path.dirname(app), "Mivo-notarized.zip")
        if not problems:
            with zipfile.ZipFile(zipPath) as z:
                mode = z.getinfo("Mivo.app/Contents/MacOS/Mivo").external_attr >> 16
            if not mode & stat.S_IXUSR:
                problems.append(f"the launcher in the zip has mode {oct(mode)}")
        report(f"SignsNotarisesAndZips ({len(signCalls(calls))} signatures)", problems, failures)

        # Only the placeholder's own name is refused.
        lookAlike = os.path.join(scratch, "lookAlike", "Mivo.app")
        shutil.copytree(template, lookAlike, symlinks=True)
        setIdentifier(lookAlike, "com.exampleco.mivo")
        app, result, calls, reads = run(lookAlike, scratch, {})
        report("SignsAnIdentifierThatOnlyStartsLikeThePlaceholder",
               checkSuccess(app, result, calls, reads), failures)

        for name, environment, failingCall, messages in FAILURES:
            _, result, calls, _ = run(template, scratch, environment)
            report(f"StopsAt{name}", checkFailure(result, calls, failingCall, messages), failures)

        for name, change, message in REFUSALS:
            broken = os.path.join(scratch, "broken", name, "Mivo.app")
            shutil.copytree(template, broken, symlinks=True)
            change(broken)
            _, result, calls, _ = run(broken, scratch, {})
            problems = []
            if result.returncode == 0:
                problems.append("exit status 0")
            if calls:
                problems.append(f"{len(calls)} tool calls, the first {calls[0]}")
            if message not in result.stderr:
                problems.append(f"does not say {message!r}: {result.stderr.strip()}")
            report(f"Refuses{name}", problems, failures)

        _, result, calls, reads = run(template, scratch, {}, ["--help"])
        report("HelpExplainsAndDoesNothing", checkHelp(result, calls + reads), failures)

    total = 4 + len(FAILURES) + len(REFUSALS)
    if failures:
        print(f"sign-and-notarize: {len(failures)} of {total} cases failed")
        return 1
    print(f"sign-and-notarize: all {total} cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
