#!/usr/bin/env python3
"""Runs tools/macos-node.sh against a stand-in nodejs.org: a curl first on
PATH that serves a folder of local files for https://nodejs.org/dist/ and
records what it was asked for. The archives hold small Mach-O executables
made here (a header, a __TEXT segment and LC_BUILD_VERSION), which
llvm-lipo-14 and llvm-objdump-14 read as they read node's.

A good pair must be installed as one universal node of arm64 and x86_64,
with the pinned version by default; a wrong checksum, a missing checksum, a
missing or wrong architecture, a node that needs a later macOS than the app,
a failed download, a bad signature and a signature over another text must
each stop it with its reason and status 1, the bundle's node left as it was.
The signature cases sign with a key made for the run (skipped without gpg).
A version the build's record says node must take its options refuses is
refused before any download. packaging/README.md must name the pinned
version where it says which node the bundle ships.

Usage: tools/test_macos_node.py
Environment: none read.
"""
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SCRIPT = ROOT / "tools" / "macos-node.sh"
HAVE_GPG = bool(shutil.which("gpg") and shutil.which("gpgv"))
PINNED = next(line.strip() for line in (ROOT / "tools" / "node-version").read_text().splitlines()
              if line[:1].isdigit())

CPU = {"arm64": (0x0100000C, 0), "x86_64": (0x01000007, 3)}
INFO_PLIST = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleExecutable</key>
  <string>Mivo</string>
  <key>LSMinimumSystemVersion</key>
  <string>{minimum}</string>
</dict>
</plist>
"""
STAND_IN_CURL = """#!/usr/bin/env python3
import shutil, sys
arguments = sys.argv[1:]
with open({log!r}, "a") as log:
    log.write(" ".join(arguments) + "\\n")
output = arguments[arguments.index("-o") + 1]
url = arguments[-1]
prefix = "https://nodejs.org/dist/"
if "--proto" not in arguments or not url.startswith(prefix):
    sys.exit(1)
try:
    shutil.copyfile({served!r} + "/" + url[len(prefix):], output)
except FileNotFoundError:
    print(f"curl: (22) The requested URL returned error: 404", file=sys.stderr)
    sys.exit(22)
"""


def machO(arch, minimum="11.0", tag=b""):
    """A thin 64-bit Mach-O executable of one page for `arch` that needs macOS
    `minimum`; `tag` makes two of them differ."""
    major, minor = (int(n) for n in minimum.split("."))
    segment = struct.pack("<II16sQQQQiiII", 0x19, 72, b"__TEXT", 0, 0x4000, 0, 0x4000, 5, 5, 0, 0)
    build = struct.pack("<IIIIII", 0x32, 24, 1, (major << 16) | (minor << 8), 14 << 16, 0)
    commands = segment + build
    cpu, subtype = CPU[arch]
    header = struct.pack("<IiiIIIII", 0xFEEDFACF, cpu, subtype, 2, 2, len(commands), 0x200085, 0)
    body = header + commands + tag
    return body + b"\0" * (0x4000 - len(body))


def tarball(version, platform, node):
    """node-vV-darwin-PLATFORM.tar.gz's bytes, with `node` as bin/node."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz") as archive:
        for name, data in ((f"node-v{version}-darwin-{platform}/bin/node", node),
                           (f"node-v{version}-darwin-{platform}/README.md", b"node\n")):
            member = tarfile.TarInfo(name)
            member.size, member.mode = len(data), 0o755
            archive.addfile(member, io.BytesIO(data))
    return buffer.getvalue()


def gpg(home, *arguments):
    return subprocess.run(["gpg", "--batch", "--yes", *arguments], check=True, capture_output=True,
                          env={**os.environ, "GNUPGHOME": str(home)})


class MacosNodeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        """The stand-in releaser's key, made once: its own gpg home (and
        agent), and the public key alone as a keyring file."""
        cls.keys = Path(tempfile.mkdtemp(prefix="macos-node-keys."))
        cls.gnupg = cls.keys / "gnupg"
        cls.gnupg.mkdir(mode=0o700)
        cls.keyring = cls.keys / "release-keys.gpg"
        if HAVE_GPG:
            gpg(cls.gnupg, "--passphrase", "", "--quick-gen-key", "Stand-in Releaser <releaser@example.org>",
                "ed25519", "sign", "never")
            cls.keyring.write_bytes(gpg(cls.gnupg, "--export").stdout)

    @classmethod
    def tearDownClass(cls):
        if HAVE_GPG:
            subprocess.run(["gpgconf", "--homedir", str(cls.gnupg), "--kill", "all"], capture_output=True)
        shutil.rmtree(cls.keys)

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="macos-node-test."))
        self.served = self.scratch / "served"
        self.bin = self.scratch / "bin"
        self.home = self.scratch / "home"
        for folder in (self.served, self.bin, self.home):
            folder.mkdir()
        self.requests = self.scratch / "curl-requests"
        curl = self.bin / "curl"
        curl.write_text(STAND_IN_CURL.format(log=str(self.requests), served=str(self.served)))
        curl.chmod(0o755)
        self.app = self.scratch / "Mivo.app"
        (self.app / "Contents" / "Resources" / "nodejs").mkdir(parents=True)
        self.setMinimum("11.0")
        self.node = self.app / "Contents" / "Resources" / "nodejs" / "node"

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def setMinimum(self, minimum):
        (self.app / "Contents" / "Info.plist").write_text(INFO_PLIST.format(minimum=minimum))

    def serve(self, version=PINNED, arm64=None, x64=None, sums=None, sign="good"):
        """Lays out dist/vV/ as nodejs.org does. arm64 and x64 are the nodes
        in the archives (by default right ones); sums maps an archive's name
        to the checksum to list for it (default: the right one; None: no
        line); sign is "good", "garbage" (an .asc that is no signature), or a
        text to sign in place of SHASUMS256.txt. The signing key is in
        self.keyring, not in the gpg keyring the script sees by default."""
        folder = self.served / f"v{version}"
        folder.mkdir(parents=True, exist_ok=True)
        nodes = {"arm64": arm64 if arm64 is not None else machO("arm64"),
                 "x64": x64 if x64 is not None else machO("x86_64")}
        lines = []
        for platform, node in nodes.items():
            name = f"node-v{version}-darwin-{platform}.tar.gz"
            data = tarball(version, platform, node)
            (folder / name).write_bytes(data)
            listed = (sums or {}).get(name, hashlib.sha256(data).hexdigest())
            if listed is not None:
                lines.append(f"{listed}  {name}")
        lines.append(f"{'0' * 64}  node-v{version}-linux-x64.tar.xz")
        text = "\n".join(lines) + "\n"
        (folder / "SHASUMS256.txt").write_text(text)
        asc = folder / "SHASUMS256.txt.asc"
        if sign == "garbage" or not HAVE_GPG:
            asc.write_text("-----BEGIN PGP SIGNED MESSAGE-----\nnot signed\n")
        else:
            signed = self.scratch / "to-sign.txt"
            signed.write_text(text if sign == "good" else sign)
            gpg(self.gnupg, "--clearsign", "--output", str(asc), str(signed))
        return folder

    def run_script(self, *arguments, environment=None):
        env = {"PATH": f"{self.bin}:{os.environ['PATH']}", "HOME": str(self.home),
               "TMPDIR": str(self.scratch), "GNUPGHOME": str(self.home / "empty-gnupg"),
               "LANG": "C.UTF-8", **(environment or {})}
        return subprocess.run(["bash", str(SCRIPT), *arguments, str(self.app)], env=env,
                              capture_output=True, text=True, timeout=120)

    def archs(self, path):
        return sorted(subprocess.run(["llvm-lipo-14", "-archs", str(path)], check=True,
                                     capture_output=True, text=True).stdout.split())

    def assertInstalled(self, result):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(self.archs(self.node), ["arm64", "x86_64"])
        self.assertEqual(self.node.stat().st_mode & 0o777, 0o755)
        self.assertIn("macos-node: installed node", result.stdout)
        self.assertEqual([p.name for p in self.node.parent.iterdir()], ["node"])

    def test_a_good_pair_becomes_one_universal_node_of_the_pinned_version(self):
        if not HAVE_GPG:
            self.skipTest("no gpg: the stand-in nodejs.org cannot sign")
        self.serve()
        result = self.run_script()
        self.assertInstalled(result)
        requested = self.requests.read_text().splitlines()
        self.assertEqual(len(requested), 4, requested)
        for line in requested:
            self.assertRegex(line, rf"--proto =https .* https://nodejs\.org/dist/v{PINNED}/"
                                   r"(SHASUMS256\.txt(\.asc)?|node-v[0-9.]+-darwin-(arm64|x64)\.tar\.gz)$")
        self.assertIn("signature NOT checked", result.stdout)
        self.assertIn("macOS 11.0 and later (the app: 11.0)", result.stdout)

    def test_an_explicit_version_replaces_what_was_there(self):
        if not HAVE_GPG:
            self.skipTest("no gpg: the stand-in nodejs.org cannot sign")
        self.node.write_text("old")
        self.serve(version="24.1.0")
        self.assertInstalled(self.run_script("--version", "v24.1.0"))
        self.assertIn("/v24.1.0/", self.requests.read_text())

    def test_a_good_signature_is_checked(self):
        if not HAVE_GPG:
            self.skipTest("no gpg")
        self.serve()
        for how, environment in (("with MIVO_NODE_KEYRING", {"MIVO_NODE_KEYRING": str(self.keyring)}),
                                 ("with gpg's keyring", {"GNUPGHOME": str(self.gnupg)})):
            with self.subTest(how):
                result = self.run_script(environment=environment)
                self.assertInstalled(result)
                self.assertIn("signature good: SHASUMS256.txt signed by Stand-in Releaser", result.stdout)

    def test_no_gpg_is_said_plainly(self):
        self.serve()
        # PATH without gpg: the stand-in curl and the system's tools, gpg hidden.
        hidden = self.scratch / "system"
        hidden.mkdir()
        for folder in os.environ["PATH"].split(":"):
            for tool in ("bash", "awk", "sed", "tar", "gzip", "mktemp", "sha256sum", "cut", "xargs", "sort",
                         "tr", "grep", "head", "cmp", "cp", "mv", "rm", "mkdir", "chmod", "uname", "dirname",
                         "basename", "cat", "echo", "printf", "llvm-lipo-14", "llvm-objdump-14", "dpkg-query", "python3", "env"):
                if (Path(folder) / tool).exists() and not (hidden / tool).exists():
                    (hidden / tool).symlink_to(Path(folder) / tool)
        result = self.run_script(environment={"PATH": f"{self.bin}:{hidden}"})
        self.assertInstalled(result)
        self.assertIn("WARNING: signature NOT checked: no gpg here", result.stdout)

    def test_each_fault_stops_it_with_its_reason_and_leaves_the_bundle_alone(self):
        name = f"node-v{PINNED}-darwin-x64.tar.gz"
        # what | the stand-in nodejs.org (serve's arguments) | what else: None, an
        # archive taken away, the .asc altered, the check asked of a keyring
        # (the signing key's, or one without it) | the message it stops with
        cases = [
            ("a wrong checksum", dict(sums={name: "ab" * 32}), None,
             f"{name} has SHA-256 [0-9a-f]{{64}}, SHASUMS256.txt says (ab){{32}}: a damaged or altered download"),
            ("no checksum", dict(sums={name: None}), None, f"SHASUMS256.txt has no checksum for {name}"),
            ("the x64 archive holds arm64", dict(x64=machO("arm64", tag=b"x")), None,
             f"node-v{PINNED}-darwin-x64/bin/node in {name} is for 'arm64', not x86_64 alone: "
             "the x86_64 slice is missing"),
            ("the arm64 archive holds no Mach-O", dict(arm64=b"#!/bin/sh\n"), None,
             ".* is for 'no Mach-O architecture', not arm64 alone: the arm64 slice is missing"),
            ("a node for a later macOS", dict(x64=machO("x86_64", minimum="13.5")), None,
             "node v[0-9.]+.s x86_64 slice needs macOS 13.5, later than the app's 11.0"),
            ("no x64 archive", {}, "no x64 archive",
             f"could not download https://nodejs.org/dist/v{PINNED}/{name} \\(curl status 22\\)"),
            ("a version that is no release", dict(version="22.0.1"), None,
             f"could not download https://nodejs.org/dist/v{PINNED}/SHASUMS256.txt"),
        ]
        if HAVE_GPG:
            cases += [
                ("an .asc that is no signature", dict(sign="garbage"), None,
                 "the signature of SHASUMS256.txt.asc does not hold"),
                ("a signature over another text", dict(sign="0" * 64 + "  other.tar.gz\n"), "keyring",
                 "SHASUMS256.txt.asc signs a text other than SHASUMS256.txt"),
                ("a broken signature", dict(sign="good"), "tampered",
                 "the signature of SHASUMS256.txt.asc does not hold"),
                ("a signer outside MIVO_NODE_KEYRING", dict(sign="good"), "other keyring",
                 "SHASUMS256.txt.asc is signed by key [0-9A-F]+, which is not among the keys of "),
            ]
        for what, served, how, message in cases:
            with self.subTest(what):
                shutil.rmtree(self.served)
                self.served.mkdir()
                self.node.write_text("old")
                folder = self.serve(**served)
                environment = {}
                if how == "no x64 archive":
                    (folder / name).unlink()
                elif how == "other keyring":
                    other = self.scratch / "other-keys.gpg"
                    other.write_bytes(b"")
                    environment = {"MIVO_NODE_KEYRING": str(other)}
                elif how in ("keyring", "tampered"):
                    environment = {"MIVO_NODE_KEYRING": str(self.keyring)}
                if how == "tampered":
                    asc = folder / "SHASUMS256.txt.asc"
                    asc.write_text(asc.read_text().replace("darwin-arm64", "darwin-arm65", 1))
                result = self.run_script(environment=environment)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertRegex(result.stderr, "macos-node: " + message)
                self.assertEqual(self.node.read_text(), "old")
                self.assertEqual([p.name for p in self.node.parent.iterdir()], ["node"])

    def test_the_app_must_say_its_minimum(self):
        self.serve(x64=machO("x86_64", minimum="13.5"))
        self.setMinimum("13.5")
        self.assertInstalled(self.run_script())
        (self.app / "Contents" / "Info.plist").write_text("<plist><dict></dict></plist>\n")
        result = self.run_script()
        self.assertEqual(result.returncode, 1)
        self.assertIn("holds no LSMinimumSystemVersion", result.stderr)

    def test_a_node_that_refuses_the_recorded_options_is_not_fetched(self):
        record = self.scratch / "Mivo.identity"
        for version, options, refused in (("22.13.1", "--no-global-search-paths --disable-sigusr1", True),
                                           ("23.6.0", "--disable-sigusr1", True),
                                           ("23.7.0", "--disable-sigusr1", False),
                                           ("22.14.0", "--disable-sigusr1", False),
                                           ("24.0.0", "--disable-sigusr1", False),
                                           ("22.13.1", "--no-global-search-paths", False)):
            with self.subTest(version=version, options=options):
                record.write_text(f"MIVO_BUNDLE_IDENTIFIER=org.mivo-test.browser\nMIVO_VERSION=1.0\n"
                                  f"MIVO_NODE_OPTIONS={options}\n")
                self.requests.unlink(missing_ok=True)
                self.serve(version=version)
                result = self.run_script("--version", version)
                if refused:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(f"node v{version} does not take --disable-sigusr1, which the launcher gives it",
                                  result.stderr)
                    self.assertFalse(self.requests.exists())
                else:
                    self.assertInstalled(result)

    def test_the_docs_name_the_pinned_version(self):
        text = (ROOT / "packaging" / "README.md").read_text()
        named = re.findall(r"pinned in `tools/node-version` \(([0-9.]+) now\)", text)
        self.assertEqual(named, [PINNED])
        self.assertIn(f"installed node v{PINNED} (arm64 x86_64)", text)

    def test_a_wrong_command_line_gets_status_2(self):
        for arguments in (["--version", "22"], ["--version"], ["--bogus"], [str(self.scratch)]):
            with self.subTest(arguments):
                result = self.run_script(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                self.assertFalse(self.requests.exists())


if __name__ == "__main__":
    if sys.argv[1:2] in (["-h"], ["--help"]):
        print(__doc__.strip())
        sys.exit(0)
    if sys.argv[1:]:
        print(f"test_macos_node: unknown argument {sys.argv[1]!r}; --help says what it does", file=sys.stderr)
        sys.exit(2)
    unittest.main(verbosity=2)
