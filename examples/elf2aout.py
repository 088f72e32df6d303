#!/usr/bin/env python3
"""elf2aout.py IN.elf OUT.aout: writes a linked big-endian SPARC ELF32
executable as a SPARC a.out file (OMAGIC, machine type 3): a 32-byte header
of big-endian words (a_info, a_text, a_data, a_bss, a_syms, a_entry, a_trsize,
a_drsize), the text, then the data. The text starts at the entry address and
runs up to the first writable section; the data follows it directly in memory
as in the file; the zero-initialised sections after them become a_bss. Only
section headers are read; gaps between sections are filled with zeros."""
import struct
import sys

SHT_PROGBITS, SHT_NOBITS = 1, 8
SHF_WRITE, SHF_ALLOC = 1, 2
A_INFO = 0x00030107  # machine type 3 (SPARC) in byte 1, OMAGIC


def fail(text):
    sys.exit("elf2aout: " + text)


def sections(elf):
    if elf[:4] != b"\x7fELF" or elf[4] != 1 or elf[5] != 2:
        fail("not a big-endian ELF32 file")
    (machine,) = struct.unpack_from(">H", elf, 18)
    if machine != 2:
        fail("not a SPARC executable (%d)" % machine)
    entry, = struct.unpack_from(">I", elf, 24)
    shoff, = struct.unpack_from(">I", elf, 32)
    shentsize, shnum = struct.unpack_from(">HH", elf, 46)
    out = []
    for i in range(1, shnum):
        name, stype, flags, addr, off, size = struct.unpack_from(">IIIIII", elf, shoff + i * shentsize)
        if flags & SHF_ALLOC and size and stype in (SHT_PROGBITS, SHT_NOBITS):
            out.append((addr, size, stype, flags, off))
    return entry, sorted(out)


def main():
    if len(sys.argv) != 3:
        fail("usage: elf2aout.py IN.elf OUT.aout")
    elf = open(sys.argv[1], "rb").read()
    entry, secs = sections(elf)
    if not secs or secs[0][0] != entry:
        fail("the entry address must be the lowest loaded address")
    loaded = [s for s in secs if s[2] == SHT_PROGBITS]
    end = max(a + n for a, n, *_ in loaded)
    if any(s[2] == SHT_NOBITS and s[0] < end for s in secs):
        fail("zero-initialised sections must follow all the others")
    image = bytearray(end - entry)
    for addr, size, _, _, off in loaded:
        image[addr - entry:addr - entry + size] = elf[off:off + size]
    writable = [a for a, _, t, f, _ in loaded if f & SHF_WRITE]
    split = (min(writable) if writable else end) - entry
    bss_end = max(a + n for a, n, *_ in secs)
    header = struct.pack(">8I", A_INFO, split, len(image) - split, bss_end - end, 0, entry, 0, 0)
    with open(sys.argv[2], "wb") as f:
        f.write(header + image)


if __name__ == "__main__":
    main()
