#!/usr/bin/env python3
"""Writes the data of the big example: NOISE_BYTES of xorshift32 output
(incompressible) and RUNS_BYTES of a repeated phrase with a counter word every
64 bytes (compressible), both as big-endian words. big.c regenerates the same
words at run time and compares. Usage: gendata.py noise.bin runs.bin"""
import struct
import sys

NOISE_BYTES = 786432
RUNS_BYTES = 786432
PHRASE = b"kilnforge2 sample data: this part compresses well. 0123456789..."
assert len(PHRASE) == 64


def noise():
    s = 0x2545F491
    out = bytearray()
    for _ in range(NOISE_BYTES // 4):
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        out += struct.pack(">I", s)
    return bytes(out)


def runs():
    out = bytearray()
    for i in range(RUNS_BYTES // 4):
        if i % 16 == 0:
            out += struct.pack(">I", i)
        else:
            out += PHRASE[4 * (i % 16):4 * (i % 16) + 4]
    return bytes(out)


def main():
    with open(sys.argv[1], "wb") as f:
        f.write(noise())
    with open(sys.argv[2], "wb") as f:
        f.write(runs())


if __name__ == "__main__":
    main()
