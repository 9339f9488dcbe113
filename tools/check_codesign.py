#!/usr/bin/env python3
"""Checks the embedded code signature of a Mach-O executable, thin or
universal, the way macOS's kernel checks it before it runs a page.

Usage: check_codesign.py [--bundle APP] [--require-signed ARCH]... EXECUTABLE

For every slice with LC_CODE_SIGNATURE: the SuperBlob and each CodeDirectory
are well formed; the code limit is where the signature starts; there is one
code slot per page below it, and each holds the hash of its page; each special
slot that is set matches what it seals (Info.plist and the resource directory
are read from APP). The identifier and flags are reported, and the slice's
cdhash: the CodeDirectory the kernel picks (the best-ranked hash type; two of
one rank are invalid) hashed whole, by its own hash type, cut to 20 bytes.
A slice named by --require-signed must carry a signature.

Prints one line per check, "ok <what>" or "FAIL <what>"; a failure names the
slice and, where one is at fault, the page. Exit status 1 when a check failed.
"""
import hashlib
import os
import struct
import sys

LC_CODE_SIGNATURE = 0x1D
SUPERBLOB_MAGIC = 0xFADE0CC0
CODEDIRECTORY_MAGIC = 0xFADE0C02
CODEDIRECTORY_SLOT = 0
ALTERNATE_CODEDIRECTORY_SLOTS = range(0x1000, 0x1005)
CMS_SLOT = 0x10000
BLOB_MAGICS = {2: 0xFADE0C01, 5: 0xFADE7171, 7: 0xFADE7172, CMS_SLOT: 0xFADE0B01}

# Special slot -k seals the blob of type k in the SuperBlob, except these two,
# which seal files of the bundle.
INFO_PLIST_SLOT = 1
RESOURCE_DIRECTORY_SLOT = 3
SPECIAL_SLOT_NAMES = {
    1: "Info.plist",
    2: "requirements",
    3: "resource directory",
    4: "application-specific data",
    5: "entitlements",
    6: "representation-specific data",
    7: "DER entitlements",
    8: "launch constraints (self)",
    9: "launch constraints (parent)",
    10: "launch constraints (responsible)",
    11: "library constraints",
}

HASHES = {  # hashType: (name, size, function)
    1: ("SHA-1", 20, lambda b: hashlib.sha1(b).digest()),
    2: ("SHA-256", 32, lambda b: hashlib.sha256(b).digest()),
    3: ("SHA-256/160", 20, lambda b: hashlib.sha256(b).digest()[:20]),
    4: ("SHA-384", 48, lambda b: hashlib.sha384(b).digest()),
}

# How the kernel ranks hash types when it picks a CodeDirectory: later wins.
HASH_RANKING = [1, 3, 2, 4]
CDHASH_BYTES = 20

FLAG_NAMES = {
    0x1: "host",
    0x2: "adhoc",
    0x100: "hard",
    0x200: "kill",
    0x400: "expires",
    0x800: "restrict",
    0x1000: "enforcement",
    0x2000: "library-validation",
    0x10000: "runtime",
    0x20000: "linker-signed",
}

CPU_NAMES = {  # (cputype, cpusubtype without its capability bits)
    (0x01000007, 3): "x86_64",
    (0x01000007, 8): "x86_64h",
    (0x0100000C, 0): "arm64",
    (0x0100000C, 1): "arm64v8",
    (0x0100000C, 2): "arm64e",
    (7, 3): "i386",
    (12, 9): "armv7",
}

MAX_PAGE_FAILURES = 5


class Report:
    def __init__(self):
        self.failed = False

    def ok(self, text):
        print(f"ok {text}")

    def fail(self, text):
        self.failed = True
        print(f"FAIL {text}")


def u32be(data, offset):
    return struct.unpack_from(">I", data, offset)[0]


def flag_text(flags):
    names = [name for bit, name in FLAG_NAMES.items() if flags & bit]
    unknown = flags & ~sum(FLAG_NAMES)
    if unknown:
        names.append(f"0x{unknown:x}")
    return f"0x{flags:x}({','.join(names) or 'none'})"


def page_range(first, last):
    return f"page {first}" if first == last else f"pages {first} to {last}"


def slices_of(data):
    """(name, bytes) of each slice; raises ValueError on a malformed file."""
    if len(data) < 8:
        raise ValueError(f"{len(data)} bytes, too short for a Mach-O file")
    magic = u32be(data, 0)
    if magic in (0xCAFEBABE, 0xCAFEBABF):
        wide = magic == 0xCAFEBABF
        count = u32be(data, 4)
        entry = ">iiQQII" if wide else ">iiIII"
        size = struct.calcsize(entry)
        if 8 + count * size > len(data):
            raise ValueError(f"universal header lists {count} slices, more than the file holds")
        result = []
        for index in range(count):
            cputype, subtype, offset, length = struct.unpack_from(entry, data, 8 + index * size)[:4]
            name = slice_name(cputype, subtype)
            if offset + length > len(data):
                raise ValueError(
                    f"{name} slice: bytes 0x{offset:x} to 0x{offset + length:x} run past "
                    f"the end of the file (0x{len(data):x})")
            result.append((name, data[offset:offset + length]))
        return result
    header = thin_header(data)
    return [(slice_name(header[1], header[2]), data)]


def thin_header(data):
    """(endian, cputype, cpusubtype, ncmds, sizeofcmds, header size) of a thin Mach-O."""
    for endian in "<>":
        magic = struct.unpack_from(endian + "I", data, 0)[0]
        if magic in (0xFEEDFACE, 0xFEEDFACF):
            size = 32 if magic == 0xFEEDFACF else 28
            if len(data) < size:
                raise ValueError("truncated Mach-O header")
            cputype, subtype, _, ncmds, sizeofcmds = struct.unpack_from(endian + "iiIII", data, 4)
            return endian, cputype, subtype, ncmds, sizeofcmds, size
    raise ValueError(f"not a Mach-O file (magic 0x{u32be(data, 0):08x})")


def slice_name(cputype, subtype):
    return CPU_NAMES.get((cputype & 0xFFFFFFFF, subtype & 0x00FFFFFF), f"cputype 0x{cputype & 0xFFFFFFFF:x}")


def code_signature_command(data):
    """(dataoff, datasize) of the slice's LC_CODE_SIGNATURE, or None."""
    endian, _, _, ncmds, sizeofcmds, offset = thin_header(data)
    end = offset + sizeofcmds
    if end > len(data):
        raise ValueError("load commands run past the end of the slice")
    found = None
    for _ in range(ncmds):
        if offset + 8 > end:
            raise ValueError("load commands overrun sizeofcmds")
        cmd, cmdsize = struct.unpack_from(endian + "II", data, offset)
        if cmdsize < 8 or offset + cmdsize > end:
            raise ValueError(f"load command 0x{cmd:x} at 0x{offset:x} has size {cmdsize}")
        if cmd == LC_CODE_SIGNATURE:
            if found is not None:
                raise ValueError("more than one LC_CODE_SIGNATURE")
            if cmdsize < 16:
                raise ValueError(f"LC_CODE_SIGNATURE of size {cmdsize}")
            found = struct.unpack_from(endian + "II", data, offset + 8)
        offset += cmdsize
    return found


class CodeDirectory:
    FIELDS = ">IIIIIIIIIBBBBI"  # magic .. spare2

    def __init__(self, blob):
        fixed = struct.calcsize(self.FIELDS)
        if len(blob) < fixed:
            raise ValueError(f"{len(blob)} bytes, shorter than a CodeDirectory's header")
        (self.magic, self.length, self.version, self.flags, self.hash_offset, self.ident_offset,
         self.special_slots, self.code_slots, self.code_limit, self.hash_size, self.hash_type,
         self.platform, self.page_shift, _) = struct.unpack_from(self.FIELDS, blob, 0)
        self.team_offset = 0
        if self.version >= 0x20200 and len(blob) >= 52:
            self.team_offset = u32be(blob, 48)
        if self.version >= 0x20300 and len(blob) >= 64:
            limit64 = struct.unpack_from(">Q", blob, 56)[0]
            if limit64:
                self.code_limit = limit64
        self.blob = blob

    def c_string(self, offset):
        if not 0 < offset < len(self.blob):
            return None
        end = self.blob.find(b"\0", offset)
        return self.blob[offset:end if end >= 0 else len(self.blob)].decode("utf-8", "replace")


def check_slice(report, arch, data, bundle):
    where = f"{arch} slice"
    command = code_signature_command(data)
    if command is None:
        return False
    dataoff, datasize = command
    signature = data[dataoff:dataoff + datasize]
    # A signature cut short is named with the pages whose hashes it lost,
    # where the CodeDirectory is still readable.
    cut = None
    if dataoff + datasize > len(data):
        cut = (f"signature cut short: LC_CODE_SIGNATURE gives {datasize} bytes at 0x{dataoff:x}, "
               f"the slice ends after {max(0, len(data) - dataoff)} of them")
    if len(signature) < 12 or u32be(signature, 0) != SUPERBLOB_MAGIC:
        magic = f"0x{u32be(signature, 0):08x}" if len(signature) >= 4 else "missing"
        report.fail(f"{where}, every page unverifiable: SuperBlob magic {magic} at slice offset "
                    f"0x{dataoff:x}, expected 0x{SUPERBLOB_MAGIC:08x}{f'; {cut}' if cut else ''}")
        return True
    _, length, count = struct.unpack_from(">III", signature, 0)
    if length > datasize or 12 + 8 * count > length:
        report.fail(f"{where}: SuperBlob of {length} bytes with {count} entries does not fit "
                    f"LC_CODE_SIGNATURE's {datasize} bytes")
    blobs = {}
    for index in range(count):
        if 12 + 8 * index + 8 > len(signature):
            report.fail(f"{where}: SuperBlob entry {index} lies past the end of the slice")
            break
        kind, offset = struct.unpack_from(">II", signature, 12 + 8 * index)
        if offset + 8 > len(signature):
            report.fail(f"{where}: blob of type 0x{kind:x} at SuperBlob offset 0x{offset:x} "
                        f"lies past the end of the slice")
            continue
        magic, blob_length = struct.unpack_from(">II", signature, offset)
        expected = CODEDIRECTORY_MAGIC if is_code_directory(kind) else BLOB_MAGICS.get(kind)
        if expected is not None and magic != expected:
            report.fail(f"{where}: blob of type 0x{kind:x} has magic 0x{magic:08x}, "
                        f"expected 0x{expected:08x}")
            continue
        blobs[kind] = signature[offset:offset + blob_length]
        if offset + blob_length > length:
            report.fail(f"{where}: blob of type 0x{kind:x} ({blob_length} bytes at SuperBlob "
                        f"offset 0x{offset:x}) runs past the SuperBlob's {length} bytes")

    directories = [kind for kind in sorted(blobs) if is_code_directory(kind)]
    if CODEDIRECTORY_SLOT not in directories:
        report.fail(f"{where}, every page unverifiable: the SuperBlob holds no CodeDirectory")
    for kind in directories:
        if check_code_directory(report, where, kind, blobs, data, dataoff, bundle, cut):
            cut = None
    report_cdhash(report, where, directories, blobs)
    if cut:
        report.fail(f"{where}: {cut}")
    if CMS_SLOT in blobs:
        cms = len(blobs[CMS_SLOT]) - 8
        report.ok(f"{where}: CMS signature blob {'empty (ad hoc)' if cms <= 0 else f'of {cms} bytes, not verified here'}")
    return True


def is_code_directory(kind):
    return kind == CODEDIRECTORY_SLOT or kind in ALTERNATE_CODEDIRECTORY_SLOTS


def report_cdhash(report, where, directories, blobs):
    """The cdhash the kernel gives the slice, from the CodeDirectory it picks."""
    ranked = {}
    for kind in directories:
        blob = blobs[kind]
        if len(blob) < 38 or len(blob) < u32be(blob, 4):
            return  # cut short: the kernel would refuse the signature
        hash_type = blob[37]
        if hash_type not in HASH_RANKING:
            continue
        if hash_type in ranked:
            report.fail(f"{where}: two {HASHES[hash_type][0]} CodeDirectories; the kernel refuses the signature")
            return
        ranked[hash_type] = kind
    if not ranked:
        return
    best = max(ranked, key=HASH_RANKING.index)
    kind = ranked[best]
    name, _, digest = HASHES[best]
    cdhash = digest(blobs[kind][:u32be(blobs[kind], 4)])[:CDHASH_BYTES]
    report.ok(f"{where}: cdhash {cdhash.hex()} ({name} CodeDirectory in slot 0x{kind:x})")


def check_code_directory(report, slice_where, kind, blobs, data, dataoff, bundle, cut):
    """Checks one CodeDirectory; True when it reported the cut signature."""
    where = slice_where if kind == CODEDIRECTORY_SLOT else f"{slice_where}, CodeDirectory 0x{kind:x}"
    try:
        cd = CodeDirectory(blobs[kind])
    except ValueError as error:
        report.fail(f"{where}, every page unverifiable: CodeDirectory: {error}{f'; {cut}' if cut else ''}")
        return cut is not None
    if cd.hash_type not in HASHES:
        report.fail(f"{where}, every page unverifiable: unknown hash type {cd.hash_type}")
        return
    hash_name, hash_size, digest = HASHES[cd.hash_type]
    if cd.hash_size != hash_size:
        report.fail(f"{where}, every page unverifiable: hash size {cd.hash_size}, "
                    f"{hash_name} needs {hash_size}")
        return
    page = 1 << cd.page_shift if cd.page_shift else max(cd.code_limit, 1)
    identifier = cd.c_string(cd.ident_offset)
    team = cd.c_string(cd.team_offset) if cd.team_offset else None
    report.ok(f"{where}: CodeDirectory version 0x{cd.version:x}, identifier {identifier!r}"
              f"{f', team {team}' if team else ''}, flags={flag_text(cd.flags)}, {hash_name}, "
              f"{page}-byte pages, code limit 0x{cd.code_limit:x}")

    expected_slots = -(-cd.code_limit // page)
    if cd.code_limit != dataoff:
        report.fail(f"{where}, page {min(cd.code_limit, dataoff) // page}: code limit "
                    f"0x{cd.code_limit:x}, but the signature starts at 0x{dataoff:x}")
    if cd.code_slots < expected_slots:
        report.fail(f"{where}, {page_range(cd.code_slots, expected_slots - 1)}: no hash; the "
                    f"CodeDirectory has {cd.code_slots} code slots, its code limit 0x{cd.code_limit:x} "
                    f"needs {expected_slots} of {page} bytes")
    elif cd.code_slots > expected_slots:
        report.fail(f"{where}, {page_range(expected_slots, cd.code_slots - 1)}: code slot beyond the "
                    f"code limit; the CodeDirectory has {cd.code_slots} code slots, its code limit "
                    f"0x{cd.code_limit:x} needs {expected_slots} of {page} bytes")

    # The hashes as far as the blob holds them; a slot cut off is a page unverified.
    blob = cd.blob
    special_start = cd.hash_offset - cd.special_slots * hash_size
    if special_start < struct.calcsize(CodeDirectory.FIELDS):
        report.fail(f"{where}, every page unverifiable: {cd.special_slots} special slots before "
                    f"hash offset 0x{cd.hash_offset:x} overlap the CodeDirectory's header")
        return
    pages = min(cd.code_slots, expected_slots, -(-len(data) // page))
    present = max(0, min(pages, (len(blob) - cd.hash_offset) // hash_size))
    reported_cut = False
    if present < pages:
        report.fail(f"{where}, {page_range(present, pages - 1)}: no hash, "
                    f"{cut if cut else f'the CodeDirectory ends {len(blob)} bytes in'}")
        reported_cut = cut is not None
    mismatched = []
    for index in range(present):
        start = index * page
        end = min(start + page, cd.code_limit, len(data))
        slot = blob[cd.hash_offset + index * hash_size:cd.hash_offset + (index + 1) * hash_size]
        actual = digest(data[start:end])
        if actual != slot:
            mismatched.append((index, start, end, actual, slot))
    for index, start, end, actual, slot in mismatched[:MAX_PAGE_FAILURES]:
        report.fail(f"{where}, page {index} (bytes 0x{start:x} to 0x{end:x}): {hash_name} "
                    f"{actual.hex()[:16]}..., its code slot holds {slot.hex()[:16]}...")
    if len(mismatched) > MAX_PAGE_FAILURES:
        report.fail(f"{where}: {len(mismatched) - MAX_PAGE_FAILURES} more pages do not match "
                    f"their code slots")
    if not mismatched and present == expected_slots == cd.code_slots and cd.code_limit == dataoff:
        report.ok(f"{where}: all {present} page hashes match, code limit at the signature")

    check_special_slots(report, where, cd, blobs, digest, hash_size, bundle)
    return reported_cut


def check_special_slots(report, where, cd, blobs, digest, hash_size, bundle):
    sealed = []
    for number in range(1, cd.special_slots + 1):
        offset = cd.hash_offset - number * hash_size
        slot = cd.blob[offset:offset + hash_size]
        name = SPECIAL_SLOT_NAMES.get(number, f"special slot -{number}")
        if len(slot) < hash_size or not any(slot):
            continue
        content = sealed_content(number, blobs, bundle)
        if content is None:
            report.fail(f"{where}: special slot -{number} seals the {name}, which "
                        f"{'this checker cannot read' if number not in SPECIAL_SLOT_NAMES or number in (4, 6) else 'is not there'}")
        elif digest(content) != slot:
            report.fail(f"{where}: special slot -{number} does not match the {name}")
        else:
            sealed.append(name)
    for kind in sorted(blobs):
        if kind in BLOB_MAGICS and kind != CMS_SLOT and SPECIAL_SLOT_NAMES[kind] not in sealed:
            report.fail(f"{where}: the {SPECIAL_SLOT_NAMES[kind]} blob is not sealed by special slot -{kind}")
    report.ok(f"{where}: special slots sealing: {', '.join(sealed) or 'none set'}")


def sealed_content(number, blobs, bundle):
    if number in (INFO_PLIST_SLOT, RESOURCE_DIRECTORY_SLOT):
        if bundle is None:
            return None
        name = "Info.plist" if number == INFO_PLIST_SLOT else "_CodeSignature/CodeResources"
        try:
            with open(os.path.join(bundle, "Contents", name), "rb") as f:
                return f.read()
        except OSError:
            return None
    if number in (4, 6):
        return None
    return blobs.get(number)


def main(argv):
    bundle, required, paths = None, [], []
    if argv[:1] in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    arguments = iter(argv)
    for argument in arguments:
        if argument.startswith("-") and argument not in ("--bundle", "--require-signed"):
            print(f"check_codesign: unknown option {argument!r}; --help says what it takes", file=sys.stderr)
            return 2
        if argument in ("--bundle", "--require-signed"):
            value = next(arguments, None)
            if value is None:
                raise SystemExit(__doc__)
            if argument == "--bundle":
                bundle = value
            else:
                required.append(value)
        else:
            paths.append(argument)
    if len(paths) != 1:
        print(__doc__, file=sys.stderr)
        return 2

    report = Report()
    try:
        with open(paths[0], "rb") as f:
            data = f.read()
        slices = slices_of(data)
    except (OSError, ValueError) as error:
        report.fail(f"{paths[0]}: {error}")
        return 1
    signed = []
    for arch, content in slices:
        try:
            if check_slice(report, arch, content, bundle):
                signed.append(arch)
        except (ValueError, struct.error) as error:
            report.fail(f"{arch} slice: {error}")
    for arch in required:
        if arch not in signed:
            report.fail(f"{arch} slice: no LC_CODE_SIGNATURE; Apple silicon runs no unsigned code"
                        if arch in dict(slices) else f"{arch} slice: not in the executable")
    for arch in [arch for arch, _ in slices if arch not in signed + required]:
        report.ok(f"{arch} slice: no signature (an Intel Mac runs it unsigned; signing for release adds one)")
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
