#!/usr/bin/env python3
"""Checksum of a device-type model, computed apart from the program.

Input (JSON on stdin): one model or a list of models, each {"ids": [manufacturer, series, product], "name": ..., "shortName": ...,
"seriesName": ..., "layers": [[rows, columns, horizontalPitch, verticalPitch], ...],
"features": count}. Prints each checksum text, one a line, as the file's Checksum element holds it.
"""
import hashlib
import json
import math
import struct
import sys


def latin1_units(text):
    # One byte per UTF-16 code unit; '?' for a unit above 0xFF.
    units = text.encode("utf-16-le")
    out = bytearray()
    for i in range(0, len(units), 2):
        unit = units[i] | (units[i + 1] << 8)
        out.append(unit if unit <= 0xFF else 0x3F)
    return bytes(out)


def checksum(model):
    data = bytearray(b"\x5a\x2c\x63\x1e")
    for value in model["ids"]:
        data += struct.pack("<H", value)
    short_name = model.get("shortName") or model["name"]
    for text in (model["name"], short_name, model.get("seriesName", "")):
        data += latin1_units(text)
    for rows, columns, h_pitch, v_pitch in model.get("layers", []):
        data += struct.pack("<HH", rows, columns)
        data += struct.pack("<H", int(math.floor(h_pitch)) & 0xFFFF)
        data += struct.pack("<H", int(math.floor(v_pitch)) & 0xFFFF)
    data += struct.pack("<I", model.get("features", 0))
    digest = hashlib.sha1(bytes(data)).hexdigest()
    return " ".join(digest[i:i + 8] for i in range(0, 40, 8))


if __name__ == "__main__":
    models = json.load(sys.stdin)
    for model in models if isinstance(models, list) else [models]:
        print(checksum(model))
