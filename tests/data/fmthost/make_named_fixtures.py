#!/usr/bin/env python3
"""Makes the plain gzip files whose stored names fmthost must treat with care: each
holds notes.txt (made by make_fixtures.sh) under another stored name. gzip itself stores
only a file's base name, so the header is written here byte by byte. Run from this
directory; the files are kept, so the tests do not need Python.

  escapes.gz  a name with an escape sequence, a line end and a byte that is not UTF-8
  parent.gz   a name with a parent component, which no output may take
  sub.gz      a name in a directory, for outputs whose directory cannot be made
"""
import struct
import zlib

NAMES = {
    "escapes.gz": b"red\x1b[31mX\nfake line\xc3.txt",
    "parent.gz": b"../notes.txt",
    "sub.gz": b"sub/notes.txt",
}
MTIME = 1600000000
FLAG_NAME = 0x08
OS_UNIX = 3

with open("notes.txt", "rb") as source:
    data = source.read()

for file_name, stored_name in NAMES.items():
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = compressor.compress(data) + compressor.flush()
    header = b"\x1f\x8b\x08" + bytes([FLAG_NAME]) + struct.pack("<I", MTIME) + bytes([2, OS_UNIX])
    trailer = struct.pack("<II", zlib.crc32(data), len(data))
    with open(file_name, "wb") as out:
        out.write(header + stored_name + b"\0" + deflated + trailer)
