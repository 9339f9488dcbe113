#!/usr/bin/env python3
"""Ties a slice's debug symbols to the stripped slice that ships.

The shipped executable is linked with -s, and the linker derives its LC_UUID
from the file's bytes, so it differs from the UUID of the same objects linked
with their debug map (whose object paths and times differ from build to
build). dsymutil reads the unstripped twin. This checks that the twin lays
out every segment and section but __LINKEDIT exactly as the shipped slice
does (so each address in the DWARF is the shipped code's), then writes the
shipped slice's UUID into the DWARF file dsymutil made from the twin, so
that atos, lldb and llvm-symbolizer take the symbols for the shipped slice.

Usage: macos-dsym.py SHIPPED UNSTRIPPED DWARF
All three are thin 64-bit little-endian Mach-O files (one slice each);
DWARF, the file in X.dSYM/Contents/Resources/DWARF/, is changed in place.
Exits 1, saying what differs, when the layouts do not match.
"""
import struct
import sys

LC_SEGMENT_64 = 0x19
LC_UUID = 0x1B
MH_MAGIC_64 = 0xFEEDFACF


def loadCommands(data, path):
    """(cmd, offset) of each load command of a thin 64-bit Mach-O."""
    magic, _, _, _, ncmds = struct.unpack_from("<IiiII", data, 0)
    if magic != MH_MAGIC_64:
        raise SystemExit(f"macos-dsym: {path}: not a thin 64-bit little-endian Mach-O")
    offset = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", data, offset)
        yield cmd, offset
        offset += size


def layout(data, path):
    """Every segment but __LINKEDIT, with its sections: names, addresses,
    sizes and file offsets."""
    segments = []
    for cmd, offset in loadCommands(data, path):
        if cmd != LC_SEGMENT_64:
            continue
        name = data[offset + 8 : offset + 24].rstrip(b"\0").decode()
        if name == "__LINKEDIT":
            continue
        vmaddr, vmsize, fileoff, filesize = struct.unpack_from("<QQQQ", data, offset + 24)
        nsects = struct.unpack_from("<I", data, offset + 64)[0]
        sections = []
        for i in range(nsects):
            at = offset + 72 + 80 * i
            sectname = data[at : at + 16].rstrip(b"\0").decode()
            addr, size = struct.unpack_from("<QQ", data, at + 32)
            fileOffset = struct.unpack_from("<I", data, at + 48)[0]
            sections.append((sectname, addr, size, fileOffset))
        segments.append((name, vmaddr, vmsize, fileoff, filesize, sections))
    return segments


def uuidOffset(data, path):
    for cmd, offset in loadCommands(data, path):
        if cmd == LC_UUID:
            return offset + 8
    raise SystemExit(f"macos-dsym: {path}: no LC_UUID")


def main(argv):
    if argv[:1] in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    if len(argv) != 3 or any(a.startswith("-") for a in argv):
        print("usage: macos-dsym.py SHIPPED UNSTRIPPED DWARF (--help says more)", file=sys.stderr)
        return 2
    shippedPath, unstrippedPath, dwarfPath = argv
    with open(shippedPath, "rb") as f:
        shipped = f.read()
    with open(unstrippedPath, "rb") as f:
        unstripped = f.read()
    with open(dwarfPath, "rb") as f:
        dwarf = bytearray(f.read())
    shippedLayout, twinLayout = layout(shipped, shippedPath), layout(unstripped, unstrippedPath)
    if shippedLayout != twinLayout:
        for ours, theirs in zip(shippedLayout + [None] * len(twinLayout), twinLayout + [None] * len(shippedLayout)):
            if ours != theirs:
                print(f"macos-dsym: {unstrippedPath} is laid out otherwise than {shippedPath}: "
                      f"{theirs} where the shipped slice has {ours}", file=sys.stderr)
                break
        return 1
    twinUuid = unstripped[uuidOffset(unstripped, unstrippedPath):][:16]
    at = uuidOffset(dwarf, dwarfPath)
    if dwarf[at : at + 16] != twinUuid:
        print(f"macos-dsym: {dwarfPath} was not made from {unstrippedPath} (another UUID)", file=sys.stderr)
        return 1
    start = uuidOffset(shipped, shippedPath)
    dwarf[at : at + 16] = shipped[start : start + 16]
    with open(dwarfPath, "wb") as f:
        f.write(dwarf)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
