#!/usr/bin/python3
"""Calibration bank images, written and read without the program's code.

A bank is the flash image of one LED module: an 88-byte header (magic 0x00C0EFF5, length
76 + 18 x entries, CRC-32 over bytes 12..87 continued over the entries, all little-endian;
the store date at 50..61 as six uint16 day, month, year, hour, minute, second) followed by
one 3 x 3 matrix of uint16 coefficients per pixel.

  write OUT --entries N --seed S      a bank whose coefficients follow from the seed
  check STORED --source SRC --entries N [--levels R,G,B] [--module-levels R,G,B]
        [--matrix ROW,COL,SCALE,OFFSET,MIN,MAX ...]
                                      prints JSON: is STORED valid, its date, does it carry
                                      SRC's metadata and the coefficients that the level and
                                      matrix adjustments make of SRC's
"""
import argparse
import json
import struct
import sys

import crcmod

MAGIC = 0x00C0EFF5
HEADER = 88
ENTRY = 18
# MSB first, start 0, no final XOR.
crc32 = crcmod.mkCrcFun(0x104C11DB7, initCrc=0, rev=False, xorOut=0)


def coefficient(seed, entry, k):
    # Values spread over the whole range, diagonal high, so that levels and offsets both bite.
    base = 0xC000 if k in (0, 4, 8) else 0x0400
    return (base + seed * 977 + entry * 31 + k * 7) & 0xFFFF


def write(args):
    n = args.entries
    header = bytearray(HEADER)
    for i in range(12, HEADER):
        header[i] = (i * 3 + args.seed) & 0xFF
    # Stored on 3 February 2020 at 04:05:06: never today.
    struct.pack_into("<6H", header, 50, 3, 2, 2020, 4, 5, 6)
    entries = bytearray()
    for e in range(n):
        entries += struct.pack("<9H", *(coefficient(args.seed, e, k) for k in range(9)))
    struct.pack_into("<II", header, 0, MAGIC, 76 + ENTRY * n)
    struct.pack_into("<I", header, 8, crc32(bytes(header[12:]) + bytes(entries)))
    with open(args.out, "wb") as f:
        f.write(bytes(header) + bytes(entries))


def scaled(c, percent):
    return min(c * percent // 100, 0xFFFF)


def model(source, entries, levels, module_levels, matrix):
    """The working calibration the adjustments make of a source bank's coefficients."""
    out = []
    for e in range(entries):
        m = list(struct.unpack_from("<9H", source, HEADER + ENTRY * e))
        for row_levels in (module_levels, levels):
            if row_levels != (100, 100, 100):
                m = [scaled(c, row_levels[k // 3]) for k, c in enumerate(m)]
        for row, col, scale, offset, low, high in sorted(matrix):
            k = row * 3 + col
            c = scaled(m[k], scale)
            c = max(0, min(0xFFFF, offset + c))
            if c < low:
                c = low
            if high < c:
                c = high
            m[k] = c
        out.extend(m)
    return out


def triple(text):
    values = tuple(int(v) for v in text.split(","))
    if len(values) != 3:
        raise argparse.ArgumentTypeError("three values R,G,B")
    return values


def adjustment(text):
    values = tuple(int(v) for v in text.split(","))
    if len(values) != 6:
        raise argparse.ArgumentTypeError("ROW,COL,SCALE,OFFSET,MIN,MAX")
    return values


def check(args):
    n = args.entries
    size = HEADER + ENTRY * n
    with open(args.stored, "rb") as f:
        stored = f.read()
    with open(args.source, "rb") as f:
        source = f.read()
    result = {"valid": False, "date": None, "metadata": False, "coefficients": False, "mismatches": -1}
    if len(stored) >= size and len(source) >= size:
        magic, length, crc = struct.unpack_from("<III", stored, 0)
        result["valid"] = magic == MAGIC and length == 76 + ENTRY * n and crc == crc32(stored[12:size])
        result["date"] = list(struct.unpack_from("<6H", stored, 50))
        # Everything of the header but the store date comes from the factory bank.
        result["metadata"] = stored[12:50] == source[12:50] and stored[62:HEADER] == source[62:HEADER]
        expected = model(source, n, args.levels, args.module_levels, args.matrix)
        actual = list(struct.unpack_from("<%dH" % (9 * n), stored, HEADER))
        mismatches = [i for i in range(len(expected)) if expected[i] != actual[i]]
        result["mismatches"] = len(mismatches)
        result["coefficients"] = not mismatches
        if mismatches:
            i = mismatches[0]
            result["first"] = {"index": i, "expected": expected[i], "actual": actual[i]}
    print(json.dumps(result))


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    w = commands.add_parser("write")
    w.add_argument("out")
    w.add_argument("--entries", type=int, required=True)
    w.add_argument("--seed", type=int, required=True)
    c = commands.add_parser("check")
    c.add_argument("stored")
    c.add_argument("--source", required=True)
    c.add_argument("--entries", type=int, required=True)
    c.add_argument("--levels", type=triple, default=(100, 100, 100))
    c.add_argument("--module-levels", type=triple, default=(100, 100, 100))
    c.add_argument("--matrix", type=adjustment, nargs="*", default=[])
    args = parser.parse_args()
    {"write": write, "check": check}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
