#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>).

inflate: a mode byte (see fuzz/inflate_fuzzer.cpp) and its body; the streams come from
Python's zlib (raw DEFLATE, wbits -15). The other targets take archives made by gzip, GNU
tar, bsdtar and Python (tarfile, gzip) from a small tree with links, long names and a
directory link, and the fixtures of tests/data; each seed starts with the byte its target
reads first (see the target's comment). The seeds are small on purpose: the fuzzer grows
its own corpus in the build directory. Run from anywhere: python3 fuzz/corpus/make_seeds.py
"""
import gzip
import io
import os
import random
import shutil
import subprocess
import tarfile
import tempfile
import zlib

CORPUS = os.path.dirname(os.path.abspath(__file__))
HERE = os.path.join(CORPUS, "inflate")
DATA = os.path.join(CORPUS, "..", "..", "tests", "data")


def deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


def text(n, seed):
    rnd = random.Random(seed)
    words = b"the decoder window block of and a stream archive host bytes length code".split()
    out = b""
    while len(out) < n:
        out += rnd.choice(words) + (b". " if rnd.random() < 0.1 else b" ")
    return out[:n]


def inflate_seeds():
    os.makedirs(HERE, exist_ok=True)
    rnd = random.Random(1951)
    seeds = {
        "stream_level1": b"\x00" + deflate(text(600, 1), 1),
        "stream_level9": b"\x00" + deflate(text(3000, 2), 9),
        "stream_fixed": b"\x00" + deflate(text(800, 3), 6, zlib.Z_FIXED),
        "stream_huffman_only": b"\x00" + deflate(text(900, 4), 6, zlib.Z_HUFFMAN_ONLY),
        "stream_stored": b"\x00" + deflate(text(300, 5), 0),
        "stream_empty_stored": b"\x00" + bytes([0x01, 0x00, 0x00, 0xFF, 0xFF]),
        "stream_long_runs": b"\x00" + deflate(b"x" * 70000 + b"y" * 5000, 9, zlib.Z_RLE),
        "stream_to_eof": b"\x01" + deflate(text(500, 6), 6),
        "stream_cut_short": b"\x01" + deflate(text(4000, 7), 6)[:700],
        "zlib_text": b"\x02\x06\x00" + text(5000, 8),
        "zlib_random": b"\x02\x01\x00" + bytes(rnd.getrandbits(8) for _ in range(1000)),
        "zlib_runs_rle": b"\x02\x09\x03" + b"ab" * 3000 + b"c" * 2000,
        "cancel_and_oom": b"\x03\x02\x03" + deflate(b"z" * 70000 + text(2000, 9), 6),
        "oom_fixed": b"\x03\x00\x02" + deflate(text(400, 10), 6, zlib.Z_FIXED),
    }
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_tree(root):
    """A small tree: files, a long name, a symbolic link to a file and one to a directory,
    a hard link, an empty directory."""
    os.makedirs(os.path.join(root, "top", "sub", "deep"))
    os.makedirs(os.path.join(root, "top", "empty"))
    with open(os.path.join(root, "top", "a.txt"), "w") as f:
        f.write(text(300, 11).decode())
    with open(os.path.join(root, "top", "sub", "b.bin"), "wb") as f:
        f.write(bytes(random.Random(12).getrandbits(8) for _ in range(700)))
    long_name = "n" * 120 + ".txt"
    with open(os.path.join(root, "top", "sub", "deep", long_name), "w") as f:
        f.write("long")
    os.symlink("a.txt", os.path.join(root, "top", "to_a"))
    os.symlink("sub", os.path.join(root, "top", "to_sub"))
    os.link(os.path.join(root, "top", "a.txt"), os.path.join(root, "top", "hard_a"))
    for path in ["top", "top/sub", "top/sub/deep", "top/empty", "top/a.txt", "top/sub/b.bin"]:
        os.utime(os.path.join(root, path), (1600000000, 1600000000))


def tool_tars(root):
    """Uncompressed tars of the tree, by name: GNU tar in three formats, bsdtar, tarfile."""
    tars = {}
    for fmt in ["gnu", "posix", "oldgnu"]:
        tars["gnu_tar_" + fmt] = subprocess.run(
            ["tar", "--format=" + fmt, "-b", "1", "--owner=0", "--group=0", "-cf", "-", "top"],
            cwd=root, check=True, capture_output=True).stdout
    tars["bsdtar"] = subprocess.run(["bsdtar", "-b", "1", "-cf", "-", "top"], cwd=root,
                                    check=True, capture_output=True).stdout
    for name, fmt in [("tarfile_pax", tarfile.PAX_FORMAT), ("tarfile_gnu", tarfile.GNU_FORMAT)]:
        out = io.BytesIO()
        with tarfile.open(fileobj=out, mode="w", format=fmt) as tar:
            tar.add(os.path.join(root, "top"), arcname="top")
        tars[name] = out.getvalue()
    return tars


def hostile_tars():
    """Tars made by tarfile that try to leave the destination."""
    tars = {}
    def build(name, members):
        out = io.BytesIO()
        with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as tar:
            for info, data in members:
                tar.addfile(info, io.BytesIO(data) if data else None)
        tars[name] = out.getvalue()
    def entry(name, kind=tarfile.REGTYPE, target="", data=b""):
        info = tarfile.TarInfo(name)
        info.type = kind
        info.linkname = target
        info.size = len(data)
        info.mtime = 1600000000
        return info, data
    build("escapes", [entry("../../x", data=b"bad"), entry("/abs/x", data=b"in"),
                      entry("C:\\x", data=b"bad"), entry("ok", data=b"ok")])
    build("links_out", [entry("f", data=b"data"),
                        entry("s", tarfile.SYMTYPE, "/etc/passwd"),
                        entry("h", tarfile.LNKTYPE, "../../canary"),
                        entry("up", tarfile.SYMTYPE, ".."),
                        entry("grab", tarfile.LNKTYPE, "up/../../canary"),
                        entry("self", tarfile.LNKTYPE, "self")])
    members = [entry("d0/f", data=b"x" * 100)]
    for level in range(1, 8):
        for side in "ab":
            members.append(entry("d%d/%s" % (level, side), tarfile.SYMTYPE, "../d%d" % (level - 1)))
    build("doubling", members)
    build("devices", [entry("CON", data=b"c"), entry("nul.txt", data=b"n"),
                      entry("d/COM1/x", data=b"x"), entry("l", tarfile.LNKTYPE, "AUX")])
    # Names and a link target past the 1023 bytes a name may have, as GNU long names.
    long_name = "./" * 511 + "a"
    build("names_past_the_room", [entry("a", data=b"another file"),
                                  entry(long_name + "1", data=b"first"),
                                  entry(long_name + "2", data=b"second"),
                                  entry("l", tarfile.LNKTYPE, long_name + "x")])
    return tars


def gz(data, name=None, mtime=0, level=6):
    out = io.BytesIO()
    with gzip.GzipFile(filename=name or "", mode="wb", fileobj=out, mtime=mtime,
                       compresslevel=level) as f:
        f.write(data)
    return out.getvalue()


def gzip_tool(data, *options):
    return subprocess.run(["gzip", "-c", *options], input=data, check=True,
                          capture_output=True).stdout


def archive_seeds():
    work = tempfile.mkdtemp()
    try:
        make_tree(work)
        tars = tool_tars(work)
        hostile = hostile_tars()
    finally:
        shutil.rmtree(work)

    fixtures = {}
    for folder in ["tar_listing", "tar_extract", "fmthost", "members"]:
        for name in sorted(os.listdir(os.path.join(DATA, folder))):
            if name.endswith(".gz"):
                fixtures[folder + "_" + name.replace(".", "_")] = read(os.path.join(DATA, folder, name))

    plain = {
        "gzip_text": gzip_tool(text(4000, 21), "-9"),
        "gzip_named": gzip_tool(text(500, 22), "-n"),
        "python_named": gz(text(800, 23), name="notes.txt", mtime=1600000000),
        "two_members": gz(b"first member ") + gz(b"second member"),
        "stored": gz(text(300, 24), level=0),
        "empty": gz(b""),
        "trailing_garbage": gz(b"payload") + b"junk after the member",
    }

    for name, data in list(plain.items()) + [(k, v) for k, v in fixtures.items() if "tar" not in k]:
        write("plain_extract", name, data)
        write("listing", "gz_" + name, b"\x00" + data)
    for name, data in fixtures.items():
        if "tar" in name:
            write("listing", "tgz_" + name, b"\x01" + data)
            write("tar_extract", "tgz_" + name, b"\x01" + data)
    for name, data in list(tars.items()) + list(hostile.items()):
        compressed = gzip_tool(data, "-n")
        write("listing", "tgz_" + name, b"\x01" + compressed)
        write("tar_extract", "tar_" + name, b"\x00" + data)
        write("tar_reader", name, b"\x00\x00\x00" + data)
    write("tar_reader", "gnu_tar_gnu_failing", b"\x01\x40\x00" + tars["gnu_tar_gnu"])

    names = {
        "relative": b"a/b\\c.txt\x00../c",
        "drive": b"C:\\x\x00sub/f",
        "devices": b"dir/CON.txt\x00nul",
        "unc": b"//srv/share/x\x00/etc/passwd",
        "dots": b".../x\x00.. /y",
        "climb": b"a\\b\\\x00../../c/./d",
        "long": b"x/" * 200 + b"\x00" + b"y/" * 300,
        "superscript_ports": b"d/COM\xb9.txt\x00LPT\xc2\xb2/x",
    }
    for name, data in names.items():
        write("output_names", name, data)


def header_seeds():
    # The odd headers of tests/data/tar_headers (old GNU sparse extension blocks, damaged
    # and repeated pax records, labels, signed checksums, times out of range), all but the
    # one whose pax records run to megabytes.
    folder = os.path.join(DATA, "tar_headers")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".tar.gz") or name.startswith("pax_large"):
            continue
        compressed = read(os.path.join(folder, name))
        stem = "headers_" + name[:-len(".tar.gz")]
        write("tar_reader", stem, b"\x00\x00\x00" + gzip.decompress(compressed))
        write("listing", "tgz_" + stem, b"\x01" + compressed)
        write("tar_extract", "tgz_" + stem, b"\x01" + compressed)


def main():
    inflate_seeds()
    archive_seeds()
    header_seeds()


if __name__ == "__main__":
    main()
