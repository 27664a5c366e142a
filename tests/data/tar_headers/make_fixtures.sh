#!/bin/sh
# Makes the compressed tar archives that tar_headers_test lists and tar_extract_test
# extracts: headers that GNU tar, bsdtar and Python read and that are seldom met, each
# with ordinary entries behind it that must still come out. Beside each archive goes GNU
# tar's own listing of it (NAME.list, from "tar tv --full-time" in UTC) and, for those
# whose tree the plug-in makes as GNU tar does, NAME.manifest, the tree GNU tar extracts.
# Run from this directory; needs GNU tar, gzip and python3. The archives, listings and
# manifests are kept, so the tests need none of these tools.
#
#   gnu_sparse      GNU tar --format=gnu --sparse: old 'S' headers, one with more data
#                   segments than the header holds, so extension blocks follow it
#   pax_large       pax headers with a 2 MiB comment and an 8 MiB vendor attribute
#   pax_damaged     'x' headers with malformed records from a table of cases
#   repeated        several long names, long links and 'x' headers before one entry, an
#                   'X' header, and a hard link with data behind a pax header
#   label           a GNU volume label (tar -V)
#   signed_checksum every checksum summed over signed bytes, as old tars did
#   times           times before 1970 and past 2106, in pax records and in base-256
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(pwd)
export TZ=UTC LC_ALL=C.UTF-8
cd "$work"

# --- gnu_sparse ------------------------------------------------------------------------
# 30 data segments of 1 KiB, 7 KiB apart (4 in the header, 21 in the first extension
# block, 5 in a second); a file with two segments that ends in a hole; a plain file.
python3 - <<'PY'
import os
with open("many-segments.img", "wb") as out:
    for i in range(30):
        out.seek(i * 8192)
        out.write(bytes([65 + i % 26]) * 1024)
with open("ends-in-hole.img", "wb") as out:
    out.write(b"start" * 200)
    out.seek(20000)
    out.write(b"middle" * 100)
    out.truncate(65536)
PY
printf 'after the sparse files\n' > after.txt
touch -d @1600000000 many-segments.img ends-in-hole.img after.txt
tar --format=gnu --sparse --hole-detection=raw --owner=0 --group=0 --numeric-owner \
  -cf gnu_sparse.tar many-segments.img ends-in-hole.img after.txt
rm many-segments.img ends-in-hole.img after.txt

# --- Archives put together by Python --------------------------------------------------
python3 - <<'PY'
import tarfile

def block(data):
    return data + b"\0" * (-len(data) % 512)

def record(key, value):
    body = b" %s=%s\n" % (key.encode(), value)
    length = len(body) + 1
    while len(str(length).encode()) + len(body) != length:
        length += 1
    return str(length).encode() + body

def header(name, data=b"", mtime=1600000000, type=tarfile.REGTYPE, linkname="",
           fmt=tarfile.USTAR_FORMAT, size=None):
    info = tarfile.TarInfo(name)
    info.size = len(data) if size is None else size
    info.mtime = mtime
    info.type = type
    info.linkname = linkname
    return info.tobuf(fmt)

def entry(name, data, **kwargs):
    return header(name, data, **kwargs) + block(data)

def pax(records, type=b"x", name="PaxHeaders/x"):
    info = tarfile.TarInfo(name)
    info.size = len(records)
    info.type = type
    info.mtime = 1600000000
    return info.tobuf(tarfile.USTAR_FORMAT) + block(records)

def gnu_long(kind, text):
    data = text.encode() + b"\0"
    info = tarfile.TarInfo("././@LongLink")
    info.size = len(data)
    info.type = kind
    return info.tobuf(tarfile.GNU_FORMAT) + block(data)

end = b"\0" * 1024

# A 2 MiB comment on one entry, an 8 MiB vendor attribute on the next.
with tarfile.open("pax_large.tar", "w", format=tarfile.PAX_FORMAT) as archive:
    import io
    for name, headers, data in [
            ("commented.txt", {"comment": "c" * (2 << 20)}, b"commented\n"),
            ("attributed.txt", {"LIBARCHIVE.xattr.user.big": "a" * (8 << 20)}, b"attributed\n"),
            ("after.txt", {}, b"after the large headers\n")]:
        info = tarfile.TarInfo(name)
        info.size = len(data)
        info.mtime = 1600000000
        info.pax_headers = headers
        archive.addfile(info, io.BytesIO(data))

# Malformed records, each in front of an entry that keeps its own fields for what the
# damaged record would have said, and a plain entry behind each. (A time with junk after
# its digits is left out: GNU tar and bsdtar take the digits, the plug-in drops it.)
cases = [
    ("mtime-not-a-number", record("mtime", b"abcd")),
    ("size-not-a-number", record("size", b"1e3")),
    ("empty-value-without-newline", b"7 path="),
    ("length-one-too-long", b"13 path=abc\n"),
    ("length-past-the-data", record("mtime", b"1500000000") + b"99 path=elsewhere\n"),
    ("missing-equals", b"15 pathelsewhere\n"),
]
with open("pax_damaged.tar", "wb") as out:
    for name, records in cases:
        out.write(pax(records))
        out.write(entry(name + ".txt", name.encode() + b"\n"))
        out.write(entry(name + "-after.txt", b"after " + name.encode() + b"\n"))
    out.write(end)

# Several headers of one kind before one entry: the last counts.
with open("repeated.tar", "wb") as out:
    out.write(gnu_long(b"L", "first-long-name/" + "n" * 100))
    out.write(gnu_long(b"L", "last-long-name/" + "m" * 100))
    out.write(entry("short-name.txt", b"long name\n"))
    out.write(gnu_long(b"K", "first-target-" + "t" * 100))
    out.write(gnu_long(b"K", "last-pax.txt"))
    out.write(header("symlink", type=tarfile.SYMTYPE, linkname="ignored"))
    out.write(pax(record("path", b"first-pax.txt") + record("mtime", b"1500000000")))
    out.write(pax(record("path", b"last-pax.txt")))
    out.write(entry("pax-short.txt", b"pax\n"))
    out.write(pax(record("path", b"solaris.txt") + record("mtime", b"1400000000"), b"X"))
    out.write(entry("solaris-short.txt", b"solaris\n"))
    # A hard link with data, as pax allows: passed over.
    out.write(pax(record("comment", b"a hard link with data")))
    out.write(header("hard-link", type=tarfile.LNKTYPE, linkname="last-pax.txt", size=600))
    out.write(block(b"Z" * 600))
    out.write(entry("after.txt", b"after the repeated headers\n"))
    out.write(end)

# Times outside what the host's 32 unsigned bits hold, and a fraction of a second.
with open("times.tar", "wb") as out:
    for fmt, tag in [(tarfile.PAX_FORMAT, "pax"), (tarfile.GNU_FORMAT, "gnu")]:
        for name, mtime in [("1969", -86400 * 365), ("2128", 5000000000),
                            ("fraction", 1600000000.5)]:
            info = tarfile.TarInfo("%s-%s.txt" % (tag, name))
            info.mtime = mtime
            data = name.encode() + b"\n"
            info.size = len(data)
            out.write(info.tobuf(fmt) + block(data))
    out.write(entry("after.txt", b"after the times\n"))
    out.write(end)
PY

# --- label -----------------------------------------------------------------------------
mkdir labelled
printf 'one\n' > labelled/one.txt
printf 'two\n' > labelled/two.txt
touch -d @1600000000 labelled/one.txt labelled/two.txt labelled
tar --format=gnu -V "Backup of 2020" --owner=0 --group=0 --numeric-owner \
  -cf label.tar labelled/one.txt labelled/two.txt
rm -r labelled

# --- signed_checksum -------------------------------------------------------------------
# Bytes of 128 and above in the owner and group names, where they change no entry's
# name; then every header's checksum is summed again over signed bytes.
mkdir signed
printf 'first\n' > signed/first.txt
printf 'second\n' > signed/second.txt
touch -d @1600000000 signed/first.txt signed/second.txt signed
tar --format=ustar --owner=j$(printf '\303\266')rg:1000 --group=gr$(printf '\303\274')ppe:1000 \
  --no-recursion -cf signed_checksum.tar signed signed/first.txt signed/second.txt
rm -r signed
python3 - <<'PY'
data = bytearray(open("signed_checksum.tar", "rb").read())
offset = 0
while offset + 512 <= len(data) and any(data[offset:offset + 512]):
    block = data[offset:offset + 512]
    block[148:156] = b" " * 8
    total = sum(b - 256 if b >= 128 else b for b in block)
    block[148:156] = b"%06o\0 " % total
    data[offset:offset + 512] = block
    size = int(block[124:136].rstrip(b"\0 ") or b"0", 8)
    offset += 512 + (size + 511) // 512 * 512
open("signed_checksum.tar", "wb").write(data)
PY

manifest() {
  python3 "$here/../manifest.py" "$1"
}

# The trees GNU tar makes. times is not extracted: a time before 1980 has no DOS
# date-time.
for archive in gnu_sparse pax_large pax_damaged repeated label signed_checksum; do
  mkdir "out-$archive"
  tar -C "out-$archive" -xf "$archive.tar" 2>/dev/null || true
  manifest "out-$archive" > "$here/$archive.manifest"
done

for archive in gnu_sparse pax_large pax_damaged repeated label signed_checksum times; do
  gzip -n -9 < "$archive.tar" > "$here/$archive.tar.gz"
  # GNU tar reports the damaged records, and passes the hard link's data by searching
  # for the next header; its listing is whole all the same.
  tar tvf "$archive.tar" --full-time --numeric-owner --quoting-style=literal \
    > "$here/$archive.list" 2>/dev/null || true
done
