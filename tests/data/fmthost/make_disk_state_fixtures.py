#!/usr/bin/env python3
"""Makes the archives whose outputs meet what already stands in the destination, for
fmthost's end-to-end tests (fmthost/CMakeLists.txt plants the links, hard links and FIFOs
before each run). Each holds notes.txt (made by make_fixtures.sh) or a link to a name.
Run from this directory; the files are kept, so the tests do not need Python.

  deep.gz               notes.txt stored as d/a/b/notes.txt, below a directory that can
                        be a link planted in the destination
  deep.tar.gz           the same name as a tar entry
  link_copy.tar.gz      notes.txt and copy.txt, a hard link to it, which becomes a copy
  planted_target.tar.gz copy.txt alone, a hard link to planted.txt, a name the archive
                        does not hold: only what stands in the destination can answer it
"""
import gzip
import io
import struct
import tarfile
import zlib

MTIME = 1600000000
FLAG_NAME = 0x08
OS_UNIX = 3

with open("notes.txt", "rb") as source:
    data = source.read()


def plain_gzip(stored_name):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = compressor.compress(data) + compressor.flush()
    header = b"\x1f\x8b\x08" + bytes([FLAG_NAME]) + struct.pack("<I", MTIME) + bytes([2, OS_UNIX])
    trailer = struct.pack("<II", zlib.crc32(data), len(data))
    return header + stored_name + b"\0" + deflated + trailer


def entry(name, kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = link
    info.mtime = MTIME
    info.mode = 0o644
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    return info


def compressed_tar(entries):
    tar_bytes = io.BytesIO()
    with tarfile.open(fileobj=tar_bytes, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for info in entries:
            tar.addfile(info, io.BytesIO(data) if info.type == tarfile.REGTYPE else None)
    return gzip.compress(tar_bytes.getvalue(), compresslevel=9, mtime=MTIME)


FIXTURES = {
    "deep.gz": plain_gzip(b"d/a/b/notes.txt"),
    "deep.tar.gz": compressed_tar([entry("d/a/b/notes.txt")]),
    "link_copy.tar.gz": compressed_tar(
        [entry("notes.txt"), entry("copy.txt", tarfile.LNKTYPE, "notes.txt")]),
    "planted_target.tar.gz": compressed_tar([entry("copy.txt", tarfile.LNKTYPE, "planted.txt")]),
}

for file_name, content in FIXTURES.items():
    with open(file_name, "wb") as out:
        out.write(content)
