#!/usr/bin/env python3
"""Runs packaging/macos/sign-and-notarize.sh on a copy of the cross-built
Mivo.app (with its identity record, mivo-log and mivo-seal beside it), with
stand-ins for codesign, xcrun, spctl, ditto, plutil, lipo and arch on PATH
and for mivo-seal that record their calls and answer as those tools do, and
checks what it asked them to do: node tried with the launcher's NODE_OPTIONS
first; every nested Mach-O signed (and nothing else), deepest first, then
the launcher sealed and the seal checked, then the bundle signed, mivo-log
last; the flags and entitlements of each; then verification, the read-back
of each slice's signature and entitlements and of the seal, notarisation,
stapling, assessment and the zips in that order; that it stops at the first
tool that fails, with that tool's message, and at the first slice signed
otherwise than meant; that it hands out no launcher left unsealed; that it
refuses, before signing anything, placeholder identifiers, a node that
rejects the options, an updater without package.json, object files, debug
symbols and a missing mivo-seal; and that --help explains without doing
anything.

The stand-in mivo-seal keeps, when it seals, the stand-in signatures and the
bytes of every file under Resources/; --check fails when they changed since,
as the real tool does when nested code is signed after sealing.

The copy gets a Node.js runtime, an updater and native modules: slices of
the launcher itself (Mach-O files like any other), Mach-O headers of every
magic and file type, and files that only start like one, under names that
do not give them away; the runs that stop at a failing tool get a copy
without those headers and look-alikes. The cases run side by side, one per
core.

Usage: test_sign_and_notarize.py [BUNDLE]
BUNDLE defaults to build/macos/Mivo.app, built by tools/build-macos.sh when
missing; it is never changed. mivo-log is taken from beside it when there.
Prints one line per case and a verdict. Environment: SIGN_TEST_ONLY, a
regular expression: only the cases whose names it finds run (for trying a
fault by hand).
"""
import concurrent.futures
import fnmatch
import json
import os
import plistlib
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "packaging/macos/sign-and-notarize.sh")
LAUNCHER_ENTITLEMENTS = os.path.join(ROOT, "packaging/macos/Mivo.entitlements")
RUNTIME_ENTITLEMENTS = os.path.join(ROOT, "packaging/macos/NodeRuntime.entitlements")
IDENTITY = "Developer ID Application: Mivo Labs (TEAM123456)"
PROFILE = "mivo-notary"
# Each run of the script ends by then, or the case fails.
DEADLINE_SECONDS = 300
# What --help may print: one screen.
HELP_LINES = 40

# What the copy's Info.plist says: a release's identifier, none of the
# placeholders the script refuses.
RELEASE_IDENTIFIER = "cn.mivo-labs.mivo"
NODE_OPTIONS = "--no-global-search-paths --disable-sigusr1"

# The architectures of a Mach-O file as lipo -archs names them, from its
# headers alone; shared by the stand-in lipo and the test's expectations.
ARCHS = r"""
import struct

CPU_NAMES = {7: "i386", 0x01000007: "x86_64", 12: "arm", 0x0100000C: "arm64", 18: "ppc",
             0x01000012: "ppc64"}

def archsOf(path):
    with open(path, "rb") as f:
        data = f.read()
    head = data[:4].hex()
    thin = {"feedface": ">", "feedfacf": ">", "cefaedfe": "<", "cffaedfe": "<"}
    if head in thin:
        return [CPU_NAMES.get(struct.unpack_from(thin[head] + "i", data, 4)[0], "unknown")]
    fat = {"cafebabe": (">", 20), "cafebabf": (">", 32), "bebafeca": ("<", 20), "bfbafeca": ("<", 32)}
    if head not in fat:
        return None
    order, entry = fat[head]
    count = struct.unpack_from(order + "I", data, 4)[0]
    return [CPU_NAMES.get(struct.unpack_from(order + "i", data, 8 + i * entry)[0], "unknown")
            for i in range(count)]
"""
exec(ARCHS)

# One program for all the tools, told apart by the name it was called by.
# Its settings come from the environment, or, where the script cleared it
# (the node trial), from standin-env.json in TMPDIR. codesign keeps what it
# signed in STANDIN_STATE; STANDIN_SIGN_OTHERWISE (["PATTERN", "+KEY" or
# "-KEY"...]) makes it sign the files that match with an entitlement more or
# less than it was given; STANDIN_HIDE hides the runtime flag or the
# timestamp from -dvv (of STANDIN_HIDE_ARCH's slice alone, when set);
# STANDIN_SIGN_UNSEALS makes signing the bundle drop the launcher's seal.
# mivo-seal seals as the real tool does unless STANDIN_SEAL is "noop". arch
# plays node: it accepts the options of STANDIN_NODE_ACCEPTS (JSON) and
# answers any other as node does, or runs the system's node when
# STANDIN_NODE is "system".
STANDIN = r'''#!/usr/bin/env -S python3 -S
# -S, late imports and no fnmatch, hashlib or plistlib where a call does not
# need them: the script makes about a hundred calls a run, and their start
# is most of a run's time.
import json, os, sys
''' + ARCHS + r'''
tool = os.path.basename(sys.argv[0])
args = sys.argv[1:]
settings = os.environ
if "STANDIN_LOG" not in settings:
    with open(os.path.join(os.environ["TMPDIR"], "standin-env.json")) as f:
        settings = json.load(f)
with open(settings["STANDIN_LOG"], "a") as log:
    log.write(json.dumps([tool] + args) + "\n")

def matches(text, pattern):
    """fnmatch.fnmatchcase, without its import for patterns whose only
    wildcard is *: the pieces between the stars, each found leftmost."""
    if "?" in pattern or "[" in pattern:
        import fnmatch
        return fnmatch.fnmatchcase(text, pattern)
    pieces = pattern.split("*")
    if len(pieces) == 1:
        return text == pattern
    first, last = pieces[0], pieces[-1]
    if len(text) < len(first) + len(last) or not text.startswith(first) or not text.endswith(last):
        return False
    at, end = len(first), len(text) - len(last)
    for piece in pieces[1:-1]:
        found = text.find(piece, at, end)
        if found < 0:
            return False
        at = found + len(piece)
    return True

call = " ".join([tool] + args)
pattern = settings.get("STANDIN_FAIL", "")
if pattern and matches(call, pattern):
    sys.stderr.write(f"{tool}: stand-in refuses: {call}\n")
    sys.exit(3)

def state(path):
    import zlib
    whole = os.path.abspath(path)
    name = "%08x-%d-%s" % (zlib.crc32(whole.encode()), len(whole), os.path.basename(whole))
    return os.path.join(settings["STANDIN_STATE"], name)

def signatureOf(path):
    try:
        with open(state(path)) as f:
            return json.load(f)
    except FileNotFoundError:
        sys.stderr.write(f"{path}: code object is not signed at all\n")
        sys.exit(1)

arch = None
if tool == "codesign" and "--arch" in args:
    at = args.index("--arch")
    arch = args[at + 1]
    args = args[:at] + args[at + 2:]
if tool == "plutil" or (tool == "codesign" and "--entitlements" in args):
    import plistlib
elif tool in ("ditto", "xcrun"):
    import zipfile
if tool == "codesign":
    if "--sign" in args:
        entitlements = None
        if "--entitlements" in args:
            with open(args[args.index("--entitlements") + 1], "rb") as f:
                entitlements = plistlib.load(f)
        change = json.loads(settings.get("STANDIN_SIGN_OTHERWISE", "[]"))
        if change and matches(args[-1], change[0]):
            entitlements = dict(entitlements or {})
            for key in change[1:]:
                if key[0] == "+":
                    entitlements[key[1:]] = True
                else:
                    entitlements.pop(key[1:], None)
        if settings.get("STANDIN_SIGN_UNSEALS") and args[-1].endswith(".app"):
            try:
                os.remove(state(os.path.join(args[-1], "Contents/MacOS/Mivo")) + ".seal")
            except FileNotFoundError:
                pass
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
        hideArch = settings.get("STANDIN_HIDE_ARCH", "")
        hidden = settings.get("STANDIN_HIDE", "") if not hideArch or hideArch == arch else ""
        flags = "0x10000(runtime)" if signature["runtime"] and hidden != "runtime" else "0x0(none)"
        sys.stderr.write(f"Executable={args[-1]}\nIdentifier=cn.mivo-labs.mivo\n"
                         f"CodeDirectory v=20500 size=512 flags={flags} hashes=9+7 location=embedded\n")
        if signature["timestamp"] and hidden != "timestamp":
            sys.stderr.write("Timestamp=15 Dec 2026 at 14:05:14\n")
elif tool == "ditto":
    source, target = args[-2], args[-1]
    if not os.path.exists(source) or args[:3] != ["-c", "-k", "--keepParent"]:
        sys.stderr.write(f"ditto: cannot zip {source}\n")
        sys.exit(1)
    parent = os.path.dirname(os.path.abspath(source))
    paths = [source] + [os.path.join(top, name) for top, dirs, files in os.walk(source)
                        for name in sorted(dirs + files)]
    with zipfile.ZipFile(target, "w") as z:
        for path in paths:
            info = zipfile.ZipInfo(os.path.relpath(path, parent) + ("/" if os.path.isdir(path) else ""))
            info.external_attr = (os.lstat(path).st_mode & 0xFFFF) << 16
            z.writestr(info, b"" if os.path.isdir(path) else open(path, "rb").read())
elif tool == "xcrun" and args[:2] == ["notarytool", "submit"]:
    if not zipfile.is_zipfile(args[2]):
        sys.stderr.write(f"Error: {args[2]} is no zip\n")
        sys.exit(1)
    print(f"Conducting pre-submission checks for {os.path.basename(args[2])}...\n"
          "  id: 2f0c7d1e-0000-4000-8000-000000000001\n"
          f"  status: {settings.get('STANDIN_NOTARY_STATUS', 'Accepted')}")
elif tool == "xcrun" and args[0] == "stapler":
    print(f"The {args[1]} action worked!")
elif tool == "spctl":
    sys.stderr.write(f"{args[-1]}: accepted\nsource=Notarized Developer ID\n")
elif tool == "lipo" and args[0] == "-archs":
    archs = archsOf(args[1])
    if not archs:
        sys.stderr.write(f"fatal error: lipo: can't figure out the architecture type of: {args[1]}\n")
        sys.exit(1)
    print(" ".join(archs))
elif tool == "arch":
    with open(os.path.join(settings["STANDIN_STATE"], "node-trial.json"), "w") as f:
        json.dump(dict(os.environ), f)
    if settings.get("STANDIN_NODE") == "system":
        import subprocess
        sys.exit(subprocess.run(["node"] + args[2:]).returncode)
    accepted = json.loads(settings.get("STANDIN_NODE_ACCEPTS", '["--no-global-search-paths", "--disable-sigusr1"]'))
    for option in os.environ.get("NODE_OPTIONS", "").split():
        if option not in accepted:
            sys.stderr.write(f"{args[1]}: {option} is not allowed in NODE_OPTIONS\n")
            sys.exit(9)
elif tool == "mivo-seal":
    import hashlib
    launcher = args[-1]
    resources = os.path.join(os.path.dirname(os.path.dirname(launcher)), "Resources")

    def snapshot():
        files = {}
        for top, dirs, names in os.walk(resources):
            for name in sorted(names):
                path = os.path.join(top, name)
                if os.path.islink(path):
                    continue
                try:
                    with open(state(path)) as f:
                        signature = f.read()
                except FileNotFoundError:
                    signature = None
                with open(path, "rb") as f:
                    files[os.path.relpath(path, resources)] = [hashlib.sha256(f.read()).hexdigest(), signature]
        return files
    seal = state(launcher) + ".seal"
    if args[0] not in ("--show", "--check"):
        if settings.get("STANDIN_SEAL") != "noop":
            with open(seal, "w") as f:
                json.dump(snapshot(), f)
    elif not os.path.exists(seal):
        print("not sealed")
        sys.exit(1 if args[0] == "--check" else 0)
    elif args[0] == "--show":
        print(f"sealed: {len(json.load(open(seal)))} files")
    else:
        sealed, now = json.load(open(seal)), snapshot()
        changed = sorted(name for name in set(sealed) | set(now) if sealed.get(name) != now.get(name))
        if changed:
            print(f"{launcher}: {changed[0]} changed since it was sealed")
            sys.exit(1)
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
TOOLS = ("codesign", "xcrun", "spctl", "ditto", "plutil", "lipo", "arch")
# Calls that only read, before anything is signed: left out of the calls.
READS = ("plutil", "arch")

MH_OBJECT, MH_EXECUTE, MH_CORE, MH_DYLIB, MH_BUNDLE, MH_DSYM = 1, 2, 4, 6, 8, 10
ARM64, X86_64, PPC, PPC64 = 0x0100000C, 0x01000007, 18, 0x01000012


def machO(magic, fileType=MH_EXECUTE, cpu=ARM64):
    """A Mach-O header of the magic given as file bytes (hex), its fields in
    that byte order; a universal magic gets an arm64 and an x86_64 slice."""
    fat = {"cafebabe": (">", False), "cafebabf": (">", True),
           "bebafeca": ("<", False), "bfbafeca": ("<", True)}
    if magic in fat:
        order, wide = fat[magic]
        slices = [(ARM64, 0x1000), (X86_64, 0x2000)]
        data = bytearray(bytes.fromhex(magic) + struct.pack(order + "I", len(slices)))
        for cpu, offset in slices:
            if wide:
                data += struct.pack(order + "iiQQII", cpu, 0, offset, 0x1000, 12, 0)
            else:
                data += struct.pack(order + "iiIII", cpu, 0, offset, 0x1000, 12)
        for cpu, offset in slices:
            data += b"\0" * (offset - len(data)) + machO("cffaedfe", fileType, cpu)
        return bytes(data + b"\0" * 64)
    order = ">" if magic.startswith("feed") else "<"
    return bytes.fromhex(magic) + struct.pack(order + "iiIIII", cpu, 0, fileType, 0, 0, 0) + b"\0" * 36


# Files the test puts into the copy, beside what the build left there: path
# under Contents/ | how to make it | whether it is Mach-O (and so signed).
def sliceOf(arch):
    return ("slice", arch)


def header(magic, fileType=MH_EXECUTE, cpu=ARM64):
    return ("raw", machO(magic, fileType, cpu))


def startingWith(hexBytes):
    return ("raw", bytes.fromhex(hexBytes) + b"\0" * 56)


FILES = [
    ("Resources/nodejs/node", ("copy", "MacOS/Mivo"), True),
    ("Resources/updater/app.js", ("text", "require('./node_modules/addon')\n"), False),
    ("Resources/updater/package.json", ("text", '{"private": true}\n'), False),
    ("Resources/updater/node_modules/addon/build/Release/addon.node", sliceOf("arm64"), True),
    ("Resources/updater/node_modules/addon/lib/libhelper.dylib", sliceOf("x86_64"), True),
    ("Resources/updater/node_modules/addon/prebuilds/fetch", sliceOf("arm64"), True),
    ("Resources/updater/node_modules/addon/index.js", ("text", "module.exports = {}\n"), False),
    # Every magic and every signable file type, under names that say nothing.
    ("Resources/updater/magic/be32", header("feedface", MH_BUNDLE, PPC), True),
    ("Resources/updater/magic/be64", header("feedfacf", MH_DYLIB, PPC64), True),
    ("Resources/updater/magic/le32", header("cefaedfe", MH_BUNDLE, 7), True),
    ("Resources/updater/magic/le64", header("cffaedfe", MH_DYLIB), True),
    ("Resources/updater/magic/fat", header("cafebabe", MH_BUNDLE), True),
    ("Resources/updater/magic/fat64", header("cafebabf", MH_DYLIB), True),
    ("Resources/updater/magic/fatSwapped", header("bebafeca", MH_EXECUTE), True),
    ("Resources/updater/magic/fat64Swapped", header("bfbafeca", MH_BUNDLE), True),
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
    ("Sealing", {"STANDIN_FAIL": "mivo-seal /*"}, "mivo-seal /*", "mivo-seal: stand-in refuses"),
    ("TheSealCheck", {"STANDIN_FAIL": "mivo-seal --check *"}, "mivo-seal --check *",
     "mivo-seal: stand-in refuses"),
    ("ALauncherLeftUnsealed", {"STANDIN_SEAL": "noop"}, "mivo-seal --check *",
     ("not sealed", "checking the seal of")),
    ("ALauncherUnsealedBySigning", {"STANDIN_SIGN_UNSEALS": "1"}, "mivo-seal --show *",
     ("the launcher is not sealed", "refusing to hand it out")),
    ("NativeModuleSignature", {"STANDIN_FAIL": "codesign --force * */addon.node"},
     "codesign --force * */addon.node", "codesign: stand-in refuses"),
    ("RuntimeSignature", {"STANDIN_FAIL": "codesign --force * */nodejs/node"},
     "codesign --force * */nodejs/node", "codesign: stand-in refuses"),
    ("BundleSignature", {"STANDIN_FAIL": "codesign --force * */Mivo.app"},
     "codesign --force * */Mivo.app", "codesign: stand-in refuses"),
    ("MivoLogSignature", {"STANDIN_FAIL": "codesign --force * */mivo-log"},
     "codesign --force * */mivo-log", "codesign: stand-in refuses"),
    ("Verification", {"STANDIN_FAIL": "codesign --verify *"},
     "codesign --verify *", "codesign: stand-in refuses"),
    ("VerificationOfMivoLog", {"STANDIN_FAIL": "codesign --verify * */mivo-log"},
     "codesign --verify * */mivo-log", "codesign: stand-in refuses"),
    ("ArchitecturesOfTheRuntime", {"STANDIN_FAIL": "lipo -archs */nodejs/node"},
     "lipo -archs */nodejs/node", ("lipo: stand-in refuses", "found no architectures")),
    ("DisplayOfTheBundle", {"STANDIN_FAIL": "codesign -dvv --arch * */Mivo.app"},
     "codesign -dvv --arch * */Mivo.app", "codesign: stand-in refuses"),
    ("NoRuntimeFlagShown", {"STANDIN_HIDE": "runtime"},
     "codesign -dvv *", "without the hardened runtime"),
    ("NoRuntimeFlagOnTheX86Slice", {"STANDIN_HIDE": "runtime", "STANDIN_HIDE_ARCH": "x86_64"},
     "codesign -dvv --arch x86_64 *", "(x86_64) is signed without the hardened runtime"),
    ("NoTimestampOnTheArmSlice", {"STANDIN_HIDE": "timestamp", "STANDIN_HIDE_ARCH": "arm64"},
     "codesign -dvv --arch arm64 *", "(arm64) has no secure timestamp"),
    ("NoTimestampShown", {"STANDIN_HIDE": "timestamp"},
     "codesign -dvv *", "has no secure timestamp"),
    ("DisplayOfEntitlements", {"STANDIN_FAIL": "codesign -d --arch * --entitlements * */nodejs/node"},
     "codesign -d --arch * --entitlements * */nodejs/node", "codesign: stand-in refuses"),
    ("EntitlementsOfNestedCode", signedOtherwise("*/addon.node", "+" + DISABLE_LIBRARY_VALIDATION),
     "codesign -d --arch arm64 --entitlements - --xml */addon.node",
     ("addon.node (arm64) is signed with other entitlements than none",
      f"+\t<key>{DISABLE_LIBRARY_VALIDATION}</key>")),
    ("EntitlementsOfTheRuntime", signedOtherwise("*/nodejs/node", "+" + DISABLE_LIBRARY_VALIDATION),
     "codesign -d --arch * --entitlements - --xml */nodejs/node",
     (f"is signed with other entitlements than {RUNTIME_ENTITLEMENTS}", "nodejs/node (",
      f"+\t<key>{DISABLE_LIBRARY_VALIDATION}</key>")),
    ("EntitlementsOfTheBundle", signedOtherwise("*/Mivo.app", "-com.apple.security.device.camera"),
     "codesign -d --arch * --entitlements - --xml */Mivo.app",
     (f"is signed with other entitlements than {LAUNCHER_ENTITLEMENTS}", "Mivo.app (",
      "-\t<key>com.apple.security.device.camera</key>")),
    ("EntitlementsOfMivoLog", signedOtherwise("*/mivo-log", "+com.apple.security.cs.allow-jit"),
     "codesign -d --arch * --entitlements - --xml */mivo-log",
     ("is signed with other entitlements than none", "mivo-log (")),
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
    ("ZipOfMivoLog", {"STANDIN_FAIL": "ditto * */mivo-log *"},
     "ditto * */mivo-log *", "ditto: stand-in refuses"),
    ("NotaryRefusesMivoLog", {"STANDIN_FAIL": "xcrun notarytool submit */mivo-log.zip *"},
     "xcrun notarytool submit */mivo-log.zip *",
     ("xcrun: stand-in refuses", "notarisation of mivo-log.zip failed")),
]


def sibling(app, name):
    return os.path.join(os.path.dirname(app), name)


def writeRecord(app, nodeOptions=NODE_OPTIONS, commit="0123456789ab"):
    lines = [f"MIVO_BUNDLE_IDENTIFIER={RELEASE_IDENTIFIER}", "MIVO_VERSION=1.4.2"]
    if nodeOptions is not None:
        lines.append(f"MIVO_NODE_OPTIONS={nodeOptions}")
    lines.append(f"MIVO_COMMIT={commit}")
    writeFile(sibling(app, "Mivo.identity"), ("\n".join(lines) + "\n").encode())


UPDATER = "Contents/Resources/updater"
MODULES = f"{UPDATER}/node_modules/addon/build/Release"
# Bundles the script must refuse before it signs anything: case | change to
# the copy | environment of the stand-ins | the texts of the refusal. Only
# the refusals of node's options may have tried node (arch), nothing else.
REFUSALS = [
    ("NoRuntime", lambda app: os.remove(f"{app}/Contents/Resources/nodejs/node"), {},
     "the Node.js runtime is missing"),
    ("RuntimeNotMachO", lambda app: writeFile(f"{app}/Contents/Resources/nodejs/node", b"#!/bin/sh\n"), {},
     "the Node.js runtime is missing or no Mach-O"),
    ("NoUpdater", lambda app: os.remove(f"{app}/{UPDATER}/app.js"), {}, "the updater is missing"),
    ("NoPackageJson", lambda app: os.remove(f"{app}/{UPDATER}/package.json"), {},
     f"Mivo.app/{UPDATER}/: without one, node takes the package.json of a folder above"),
    ("NoMivoLog", lambda app: os.remove(sibling(app, "mivo-log")), {}, "no mivo-log beside the bundle"),
    ("NoMivoSeal", lambda app: os.remove(sibling(app, "mivo-seal")), {},
     ("no mivo-seal beside the bundle", "must be sealed")),
    ("NestedFramework", lambda app: os.makedirs(f"{app}/Contents/Frameworks/Helper.framework"), {},
     "a nested bundle"),
    ("ObjectFileInNodeModules",
     lambda app: writeFile(f"{app}/{MODULES}/obj.target/addon/addon.o", machO("cffaedfe", MH_OBJECT)), {},
     ("an object file (Mach-O MH_OBJECT), left over from a build", "addon.o")),
    ("DebugSymbolsInNodeModules",
     lambda app: writeFile(f"{app}/{MODULES}/addon.node.dSYM/Contents/Resources/DWARF/addon.node",
                           machO("cafebabe", MH_DSYM)), {},
     ("debug symbols (Mach-O MH_DSYM", "addon.node.dSYM/Contents/Resources/DWARF/addon.node")),
    ("CoreFile", lambda app: writeFile(f"{app}/{UPDATER}/core", machO("cffaedfe", MH_CORE)), {},
     "Mach-O file type 4, neither an executable, a dylib nor a bundle"),
    ("ExampleIdentifier", lambda app: setIdentifier(app, "com.example.mivo"), {},
     "CFBundleIdentifier is com.example.mivo, a placeholder"),
    ("AnotherExampleIdentifier", lambda app: setIdentifier(app, "com.example.browser"), {},
     "CFBundleIdentifier is com.example.browser, a placeholder"),
    ("ExampleIdentifierInCapitals", lambda app: setIdentifier(app, "COM.Example.Mivo"), {},
     "CFBundleIdentifier is COM.Example.Mivo, a placeholder"),
    ("YourCompanyIdentifier", lambda app: setIdentifier(app, "com.yourcompany.mivo"), {},
     "CFBundleIdentifier is com.yourcompany.mivo, a placeholder"),
    ("MyCompanyIdentifier", lambda app: setIdentifier(app, "com.MyCompany.browser"), {},
     "CFBundleIdentifier is com.MyCompany.browser, a placeholder"),
    ("OrgExampleIdentifier", lambda app: setIdentifier(app, "org.example.mivo"), {},
     "CFBundleIdentifier is org.example.mivo, a placeholder"),
    ("NoIdentifier", lambda app: setIdentifier(app, None), {}, "cannot read CFBundleIdentifier"),
    ("NoIdentityRecord", lambda app: os.remove(sibling(app, "Mivo.identity")), {},
     "no identity record"),
    ("RecordWithoutNodeOptions", lambda app: writeRecord(app, None), {},
     "has no line MIVO_NODE_OPTIONS=..."),
    ("RecordOfUncommittedChanges", lambda app: writeRecord(app, commit="0123456789ab-dirty"), {},
     "was built from uncommitted changes (MIVO_COMMIT=0123456789ab-dirty)"),
    ("NodeOptionsDisagreeWithTheRecord", lambda app: None, {"MIVO_NODE_OPTIONS": "--no-global-search-paths"},
     "MIVO_NODE_OPTIONS is '--no-global-search-paths', but the launcher was built with"),
    ("NodeRejectsAnOption", lambda app: None, {"STANDIN_NODE_ACCEPTS": '["--no-global-search-paths"]'},
     ("nodejs/node: --disable-sigusr1 is not allowed in NODE_OPTIONS",
      f"does not start with NODE_OPTIONS='{NODE_OPTIONS}' (exit status 9)")),
]
# The system's node, when it is older than 22.14, rejects the default
# options as the bundle's would.
SYSTEM_NODE_REFUSAL = ("SystemNodeRejectsTheDefaultOptions", lambda app: None, {"STANDIN_NODE": "system"},
                       ("is not allowed in NODE_OPTIONS", "does not start with NODE_OPTIONS="))


def systemNodeIsTooOld():
    try:
        version = subprocess.run(["node", "--version"], capture_output=True, text=True).stdout
        major, minor = (int(part) for part in version.lstrip("v").split(".")[:2])
    except (OSError, ValueError):
        return False
    return (major, minor) < (22, 14)


def writeFile(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def fill(app, mivoLog, files=FILES):
    contents = os.path.join(app, "Contents")
    for relative, (kind, what), _ in files:
        path = os.path.join(contents, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "copy":
            shutil.copy2(os.path.join(contents, what), path)
            os.chmod(path, 0o755)
        elif kind == "slice":
            subprocess.run(["llvm-lipo-14", "-thin", what, os.path.join(contents, "MacOS/Mivo"),
                            "-output", path], check=True)
        elif kind == "raw":
            writeFile(path, what)
        elif kind == "text":
            writeFile(path, what.encode())
        elif kind == "link":
            os.symlink(what, path)
    setIdentifier(app, RELEASE_IDENTIFIER)
    writeRecord(app)
    shutil.copy2(mivoLog, sibling(app, "mivo-log"))
    os.chmod(sibling(app, "mivo-log"), 0o755)
    writeFile(sibling(app, "mivo-seal"), STANDIN.encode(), 0o755)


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


def copyRelease(template, target):
    """Copies the release folder: Mivo.app, Mivo.identity, mivo-log and
    mivo-seal."""
    shutil.copytree(os.path.dirname(template), os.path.dirname(target), symlinks=True)


def run(template, scratch, environment, arguments=None):
    """Copies the filled bundle and what lies beside it, runs the script on
    it; returns the copy, the script's result, the calls the stand-ins saw
    and, of those, the calls that only read (plutil's, and node's trial
    through arch), left out of the calls."""
    case = tempfile.mkdtemp(dir=scratch)
    app = os.path.join(case, "release", "Mivo.app")
    copyRelease(template, app)
    state = os.path.join(case, "state")
    os.mkdir(state)
    log = os.path.join(case, "calls")
    open(log, "w").close()
    standin = dict(STANDIN_LOG=log, STANDIN_STATE=state, **environment)
    with open(os.path.join(case, "standin-env.json"), "w") as f:
        json.dump(standin, f)
    env = dict(os.environ, PATH=os.path.join(scratch, "bin") + os.pathsep + os.environ["PATH"],
               TMPDIR=case, **standin)
    env.pop("MIVO_NODE_OPTIONS", None)
    env.pop("MIVO_ALLOW_DIRTY", None)
    env.update({k: v for k, v in environment.items() if k in ("MIVO_NODE_OPTIONS", "MIVO_ALLOW_DIRTY")})
    result = subprocess.run([SCRIPT] + (arguments or [app, IDENTITY, PROFILE]), env=env,
                            capture_output=True, text=True, timeout=DEADLINE_SECONDS)
    with open(log) as f:
        calls = [json.loads(line) for line in f]
    reads = [c for c in calls if c[0] in READS]
    return app, result, [c for c in calls if c[0] not in READS], reads


def signCalls(calls):
    return [c for c in calls if c[0] == "codesign" and "--sign" in c]


def checkNodeTrial(app, reads, nodeOptions):
    """node was tried once, with exactly the launcher's options and as small
    an environment, before anything was signed."""
    problems = []
    runtime = os.path.join(app, "Contents/Resources/nodejs/node")
    trials = [c for c in reads if c[0] == "arch"]
    wanted = ["arch", "-" + os.uname().machine, runtime, "-e", "0"]
    if trials != [wanted]:
        problems.append(f"node tried as {trials}, expected once as {wanted}")
    path = os.path.join(os.path.dirname(os.path.dirname(app)), "state", "node-trial.json")
    if os.path.exists(path):
        with open(path) as f:
            environment = json.load(f)
        if environment.get("NODE_OPTIONS") != nodeOptions:
            problems.append(f"node tried with NODE_OPTIONS={environment.get('NODE_OPTIONS')!r}")
        # LC_CTYPE: the stand-in's Python sets it itself under the C locale.
        extra = sorted(set(environment) - {"HOME", "TMPDIR", "PATH", "NODE_OPTIONS", "LC_CTYPE"})
        if extra:
            problems.append(f"node tried with more in its environment: {extra}")
    return problems


def checkSuccess(app, result, calls, reads, nodeOptions=NODE_OPTIONS):
    problems = []
    if result.returncode != 0:
        return [f"exit status {result.returncode}: {result.stderr.strip()}"]
    contents = os.path.join(app, "Contents")
    readIdentifier = ["plutil", "-extract", "CFBundleIdentifier", "xml1", "-o", "-",
                      os.path.join(contents, "Info.plist")]
    if reads[:1] != [readIdentifier]:
        problems.append(f"the identifier is not read first: {reads[:1]}")
    problems += checkNodeTrial(app, reads, nodeOptions)
    runtime = os.path.join(contents, "Resources/nodejs/node")
    launcher = os.path.join(contents, "MacOS/Mivo")
    mivoLog = sibling(app, "mivo-log")
    expected = {os.path.join(contents, relative) for relative, _, machO in FILES if machO}
    signs = signCalls(calls)
    signed = [c[-1] for c in signs]

    sealCalls = [["mivo-seal", launcher], ["mivo-seal", "--check", launcher]]
    if signed[-2:] != [app, mivoLog]:
        problems.append(f"the bundle and then mivo-log are not signed last: {signed[-2:]}")
    nested = signed[:-2]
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
        if path == mivoLog:
            with open(os.path.join(contents, "Info.plist"), "rb") as f:
                wanted += ["--identifier", plistlib.load(f)["CFBundleIdentifier"] + ".mivo-log"]
        wanted += ["--sign", IDENTITY, path]
        if call != wanted:
            problems.append(f"signed as {call[1:]}, expected {wanted[1:]}")

    # Nested code signed, the launcher sealed and the seal checked, the
    # bundle and mivo-log signed; then exactly these calls, in this order.
    start = signs[:-2] + sealCalls + signs[-2:]
    rest = calls[len(start):]
    readBacks = []
    for path in signed:
        executable = launcher if path == app else path
        readBacks.append(["lipo", "-archs", executable])
        for arch in archsOf(executable):
            readBacks += [["codesign", "-dvv", "--arch", arch, path],
                          ["codesign", "-d", "--arch", arch, "--entitlements", "-", "--xml", path]]
    zipAt = 2 + len(readBacks) + 2
    submission = rest[zipAt][-1] if len(rest) > zipAt else "?"
    logSubmission = rest[zipAt + 6][-1] if len(rest) > zipAt + 6 else "?"
    zipPath = sibling(app, "Mivo-notarized.zip")
    logZipPath = sibling(app, "mivo-log-notarized.zip")
    wantedRest = ([["codesign", "--verify", "--strict", "--deep", "--verbose=2", app],
                   ["codesign", "--verify", "--strict", "--verbose=2", mivoLog]]
                  + readBacks
                  + [["mivo-seal", "--show", launcher], ["mivo-seal", "--check", launcher]]
                  + [["ditto", "-c", "-k", "--keepParent", app, submission],
                     ["xcrun", "notarytool", "submit", submission, "--keychain-profile", PROFILE, "--wait"],
                     ["xcrun", "stapler", "staple", app],
                     ["xcrun", "stapler", "validate", app],
                     ["spctl", "--assess", "--type", "execute", "--verbose=2", app],
                     ["ditto", "-c", "-k", "--keepParent", app, zipPath],
                     ["ditto", "-c", "-k", "--keepParent", mivoLog, logSubmission],
                     ["xcrun", "notarytool", "submit", logSubmission, "--keychain-profile", PROFILE,
                      "--wait"]])
    if calls[: len(start)] != start:
        problems.append("not nested code signed, the launcher sealed, its seal checked, then the "
                        f"bundle and mivo-log signed: {[c[:2] + c[-1:] for c in calls[:len(start)]]}")
    if rest != wantedRest:
        for i, (got, want) in enumerate(zip(rest + [[]] * len(wantedRest), wantedRest)):
            if got != want:
                problems.append(f"call {len(start) + i + 1} after the signatures: {got}, expected {want}")
                break
        if len(rest) > len(wantedRest):
            problems.append(f"calls after the last expected one: {rest[len(wantedRest):]}")
    lastLines = result.stdout.rstrip().splitlines()[-2:]
    if lastLines != [f"zip: {logZipPath}", f"zip: {zipPath}"]:
        problems.append(f"the last lines are not the zips' paths: {lastLines}")
    for path in signed:
        meant = {runtime: RUNTIME_ENTITLEMENTS, app: LAUNCHER_ENTITLEMENTS}.get(path, "none")
        for arch in archsOf(launcher if path == app else path):
            lines = [line for line in result.stdout.splitlines() if line.startswith(f"checked {path} ({arch}): ")]
            if not lines or not lines[0].startswith(f"checked {path} ({arch}): flags=0x10000(runtime), Timestamp="):
                problems.append(f"no line shows the runtime flag and the timestamp of {path} ({arch})")
            elif not lines[0].endswith(f", entitlements: {os.path.basename(meant)}"):
                problems.append(f"the line of {path} does not name {os.path.basename(meant)}: {lines[0]}")
    if not problems:
        for zipFile, member in ((zipPath, "Mivo.app/Contents/MacOS/Mivo"), (logZipPath, "mivo-log")):
            with zipfile.ZipFile(zipFile) as z:
                mode = z.getinfo(member).external_attr >> 16
            if not mode & stat.S_IXUSR:
                problems.append(f"{member} in {os.path.basename(zipFile)} has mode {oct(mode)}")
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


def checkRefusal(result, calls, reads, environment, messages):
    problems = []
    if result.returncode == 0:
        problems.append("exit status 0")
    if calls:
        problems.append(f"{len(calls)} tool calls, the first {calls[0]}")
    trials = [c for c in reads if c[0] == "arch"]
    if trials and "STANDIN_NODE_ACCEPTS" not in environment and "STANDIN_NODE" not in environment:
        problems.append(f"node tried before the refusal: {trials[0]}")
    for message in [messages] if isinstance(messages, str) else messages:
        if message not in result.stderr:
            problems.append(f"does not say {message!r}: {result.stderr.strip()}")
    return problems


def checkHelp(result, calls):
    problems = []
    if result.returncode != 0:
        problems.append(f"exit status {result.returncode}: {result.stderr.strip()}")
    if calls:
        problems.append(f"{len(calls)} tool calls, the first {calls[0]}")
    for text in ("usage: sign-and-notarize.sh APP IDENTITY NOTARY_PROFILE", "com.example", "com.yourcompany",
                 "NodeRuntime.entitlements", "codesign -d --arch", "Mivo-notarized.zip",
                 "mivo-log-notarized.zip", "MIVO_NODE_OPTIONS", "package.json", ".dSYM", "mivo-seal --check",
                 "seals the launcher"):
        if text not in result.stdout:
            problems.append(f"does not say {text!r}")
    lines = result.stdout.splitlines()
    if len(lines) > HELP_LINES:
        problems.append(f"{len(lines)} lines, more than a screen of {HELP_LINES}")
    return problems


def checkUnknownOption(result, calls):
    problems = []
    if result.returncode != 2:
        problems.append(f"exit status {result.returncode}, expected 2")
    if calls:
        problems.append(f"{len(calls)} tool calls, the first {calls[0]}")
    if len(result.stderr.splitlines()) != 1 or "--bogus" not in result.stderr or result.stdout:
        problems.append(f"not one line naming the option: {result.stdout + result.stderr!r}")
    return problems


def checkRuntimeEntitlements():
    with open(RUNTIME_ENTITLEMENTS, "rb") as f:
        entitlements = plistlib.load(f, fmt=plistlib.FMT_XML)
    wanted = {"com.apple.security.cs.allow-jit": True,
              "com.apple.security.cs.allow-unsigned-executable-memory": True}
    return [] if entitlements == wanted else [f"{RUNTIME_ENTITLEMENTS} holds {entitlements}"]


def wanted(name):
    return re.search(os.environ.get("SIGN_TEST_ONLY", ""), name) is not None


def report(name, problems, failures):
    if problems:
        print(f"FAIL {name}")
        for problem in problems:
            print(f"  {problem}")
        failures.append(name)
    else:
        print(f"PASS {name}", flush=True)


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(sys.argv) > 2 or (len(sys.argv) == 2 and sys.argv[1].startswith("-")):
        print(f"test_sign_and_notarize: unknown argument {' '.join(sys.argv[1:])!r}; --help says what it takes",
              file=sys.stderr)
        return 2
    bundle = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/macos/Mivo.app")
    subprocess.run([os.path.join(ROOT, "tools/setup.sh"), "llvm-14"], check=True)
    if len(sys.argv) == 1 and not os.path.isdir(bundle):
        print("no build/macos/Mivo.app: building it with tools/build-macos.sh", flush=True)
        subprocess.run([os.path.join(ROOT, "tools/build-macos.sh")], check=True, stdout=subprocess.DEVNULL)

    failures = []
    refusals = REFUSALS + ([SYSTEM_NODE_REFUSAL] if systemNodeIsTooOld() else [])
    with tempfile.TemporaryDirectory() as scratch:
        bin = os.path.join(scratch, "bin")
        os.mkdir(bin)
        writeFile(os.path.join(bin, "standin"), STANDIN.encode(), 0o755)
        for tool in TOOLS:
            os.symlink("standin", os.path.join(bin, tool))
        template = os.path.join(scratch, "template", "Mivo.app")
        shutil.copytree(bundle, template, symlinks=True)
        # mivo-log as built beside the bundle, else the launcher: a universal
        # executable as well.
        mivoLog = sibling(bundle, "mivo-log")
        mivoLog = mivoLog if os.path.isfile(mivoLog) else os.path.join(bundle, "Contents/MacOS/Mivo")
        fill(template, mivoLog)
        # The runs that stop at a failing tool need no more than the runtime,
        # the updater and its native module: without the other headers and
        # look-alikes, which the full run signs or passes over, a run makes
        # about half the calls.
        leanTemplate = os.path.join(scratch, "lean", "Mivo.app")
        shutil.copytree(bundle, leanTemplate, symlinks=True)
        fill(leanTemplate, mivoLog, [f for f in FILES if "/magic/" not in f[0]])

        # name | how to run it (the result's problems)
        cases = [("RuntimeEntitlementsOnlyWhatNodeNeeds", checkRuntimeEntitlements)]

        def success():
            app, result, calls, reads = run(template, scratch, {})
            print(f"  SignsNotarisesAndZips: {len(signCalls(calls))} signatures", flush=True)
            return checkSuccess(app, result, calls, reads)
        cases.append(("SignsNotarisesAndZips", success))

        # Only the placeholders' own names are refused, and without a record
        # the options given stand in for it: such a run goes on to sign, and
        # is stopped at its first signature, which is all it needs to show.
        firstSignature = "codesign --force *"

        def signs(copy, environment, nodeOptions=NODE_OPTIONS):
            app, result, calls, reads = run(copy, scratch, dict(environment, STANDIN_FAIL=firstSignature))
            return (checkFailure(result, calls, firstSignature, "codesign: stand-in refuses")
                    + checkNodeTrial(app, reads, nodeOptions))

        def lookAlike(name, identifier):
            copy = os.path.join(scratch, "lookAlike" + name, "release", "Mivo.app")
            copyRelease(template, copy)
            setIdentifier(copy, identifier)
            return signs(copy, {})
        for name, identifier in (("Example", "com.exampleco.mivo"), ("YourCompany", "com.yourcompanyx.mivo"),
                                 ("OrgExample", "org.examples.mivo")):
            cases.append((f"SignsAnIdentifierThatOnlyStartsLike{name}",
                          lambda name=name, identifier=identifier: lookAlike(name, identifier)))

        def unrecorded():
            copy = os.path.join(scratch, "unrecorded", "release", "Mivo.app")
            copyRelease(template, copy)
            os.remove(sibling(copy, "Mivo.identity"))
            return signs(copy, {"MIVO_NODE_OPTIONS": "--no-global-search-paths"}, "--no-global-search-paths")
        cases.append(("TriesNodeWithTheOptionsGivenWhenThereIsNoRecord", unrecorded))

        def uncommittedAllowed():
            copy = os.path.join(scratch, "uncommitted", "release", "Mivo.app")
            copyRelease(template, copy)
            writeRecord(copy, commit="0123456789ab-dirty")
            return signs(copy, {"MIVO_ALLOW_DIRTY": "1"})
        cases.append(("SignsABuildOfUncommittedChangesWhenAllowed", uncommittedAllowed))

        def failure(environment, failingCall, messages):
            _, result, calls, _ = run(leanTemplate, scratch, environment)
            return checkFailure(result, calls, failingCall, messages)
        for name, environment, failingCall, messages in FAILURES:
            cases.append((f"StopsAt{name}", lambda e=environment, f=failingCall, m=messages: failure(e, f, m)))

        def refusal(name, change, environment, messages):
            broken = os.path.join(scratch, "broken", name, "release", "Mivo.app")
            copyRelease(template, broken)
            change(broken)
            _, result, calls, reads = run(broken, scratch, environment)
            return checkRefusal(result, calls, reads, environment, messages)
        for name, change, environment, messages in refusals:
            cases.append((f"Refuses{name}", lambda n=name, c=change, e=environment, m=messages: refusal(n, c, e, m)))

        def helpCase():
            _, result, calls, reads = run(template, scratch, {}, ["--help"])
            return checkHelp(result, calls + reads)

        def unknownCase():
            _, result, calls, reads = run(template, scratch, {}, ["--bogus", "x", "y"])
            return checkUnknownOption(result, calls + reads)
        cases += [("HelpExplainsAndDoesNothing", helpCase), ("UnknownOptionIsRefused", unknownCase)]

        if len(refusals) == len(REFUSALS):
            print("SKIP RefusesSystemNodeRejectsTheDefaultOptions: the system has no node older than 22.14")
        cases = [(name, how) for name, how in cases if wanted(name)]
        # Each case works in folders of its own and spends its time in the
        # script and the stand-ins, processes that use about one core: the
        # cases run side by side, one per core, reported in order.
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
            results = [(name, pool.submit(how)) for name, how in cases]
            for name, result in results:
                report(name, result.result(), failures)

    total = len(cases)
    if failures:
        print(f"sign-and-notarize: {len(failures)} of {total} cases failed")
        return 1
    print(f"sign-and-notarize: all {total} cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
