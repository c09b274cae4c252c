#!/usr/bin/env python3
"""Writes the ZIP archives the container tests read, into the folder given.

Archives from Python's zipfile and from Info-ZIP (when `zip` is installed),
plus hostile ones built byte by byte."""
import io
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
payload = bytes(range(256)) * 40 + b"tail"


def path(name):
    return os.path.join(out, name)


# Python: stored, deflated, a directory entry and an archive comment.
with zipfile.ZipFile(path("py_mixed.zip"), "w") as z:
    z.writestr(zipfile.ZipInfo("dir/"), b"")
    z.writestr("dir/stored.bin", payload, compress_type=zipfile.ZIP_STORED)
    z.writestr("deflated.bin", payload, compress_type=zipfile.ZIP_DEFLATED)
    z.comment = b"archive comment"

# Python writing to a stream that cannot seek uses data descriptors.
class NoSeek(io.RawIOBase):
    def __init__(self):
        self.data = bytearray()
    def writable(self):
        return True
    def write(self, b):
        self.data += b
        return len(b)

stream = NoSeek()
with zipfile.ZipFile(stream, "w", compression=zipfile.ZIP_DEFLATED) as z:
    with z.open("described.bin", "w") as f:
        f.write(payload)
with open(path("py_descriptor.zip"), "wb") as f:
    f.write(stream.data)

with zipfile.ZipFile(path("py_bzip2.zip"), "w", compression=zipfile.ZIP_BZIP2) as z:
    z.writestr("b.bin", payload)
with zipfile.ZipFile(path("py_lzma.zip"), "w", compression=zipfile.ZIP_LZMA) as z:
    z.writestr("l.bin", payload)

# Info-ZIP: deflated and stored files, a folder, a comment.
if shutil.which("zip"):
    src = path("izsrc")
    os.makedirs(os.path.join(src, "sub"), exist_ok=True)
    with open(os.path.join(src, "sub", "data.bin"), "wb") as f:
        f.write(payload)
    with open(os.path.join(src, "text.txt"), "wb") as f:
        f.write(b"hello\n" * 100)
    subprocess.run(["zip", "-q", "-r", "-X", path("infozip_deflated.zip"), "sub", "text.txt"], cwd=src, check=True)
    subprocess.run(["zip", "-q", "-r", "-X", "-0", path("infozip_stored.zip"), "sub", "text.txt"], cwd=src,
                   check=True)
    subprocess.run(["zip", "-q", "-z", path("infozip_deflated.zip")], input=b"made by zip\n", check=True)


def stored_archive(entries, comment=b""):
    """entries: list of (name bytes, data bytes, local offset override or None)."""
    body = bytearray()
    central = bytearray()
    offsets = []
    for name, data, _ in entries:
        offsets.append(len(body))
        crc = zlib.crc32(data)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, crc, len(data), len(data), len(name), 0)
        body += name + data
    for (name, data, override), off in zip(entries, offsets):
        crc = zlib.crc32(data)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, crc, len(data), len(data),
                               len(name), 0, 0, 0, 0, 0, off if override is None else override)
        central += name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(body),
                      len(comment)) + comment
    return bytes(body + central + end)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


write("evil_dotdot.zip", stored_archive([(b"../evil.txt", b"x", None)]))
write("evil_nested_dotdot.zip", stored_archive([(b"models/../../evil.txt", b"x", None)]))
write("evil_absolute.zip", stored_archive([(b"/tmp/evil.txt", b"x", None)]))
write("evil_backslash.zip", stored_archive([(b"..\\evil.txt", b"x", None)]))
write("evil_duplicate.zip", stored_archive([(b"a.txt", b"1", None), (b"b.txt", b"2", None), (b"a.txt", b"3", None)]))
write("evil_overlap.zip", stored_archive([(b"a.txt", b"1234", None), (b"b.txt", b"5678", 0)]))
# The end record counts one entry, but the directory holds a second one with an
# unsafe name right behind it.
hidden = bytearray(stored_archive([(b"a.txt", b"1", None), (b"../evil.txt", b"x", None)]))
hidden[-22 + 8:-22 + 12] = struct.pack("<HH", 1, 1)
write("evil_hidden_entry.zip", bytes(hidden))
hidden[-22 + 8:-22 + 12] = struct.pack("<HH", 0, 0)
write("evil_uncounted_entries.zip", bytes(hidden))
good = stored_archive([(b"GeneralSceneDescription.xml", b"<GeneralSceneDescription/>", None),
                       (b"other.bin", payload, None)])
write("truncated_half.zip", good[: len(good) // 2] + good[-22:])
# Central sizes claiming ZIP64.
z64 = bytearray(stored_archive([(b"z.bin", b"abc", None)]))
cd = z64.find(b"PK\x01\x02")
z64[cd + 20:cd + 28] = b"\xff" * 8
write("zip64_sizes.zip", bytes(z64))

# A decompression bomb: 256 MiB of zeros whose record claims 1 KiB.
comp = zlib.compressobj(9, zlib.DEFLATED, -15)
chunk = bytes(1 << 20)
raw = bytearray()
for _ in range(256):
    raw += comp.compress(chunk)
raw += comp.flush()
name = b"bomb.bin"
body = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, 0, len(raw), 1024, len(name), 0) + name + raw
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, 0, len(raw), 1024, len(name), 0, 0, 0,
                      0, 0, 0) + name
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0)
write("bomb.zip", body + central + end)
