#!/bin/sh
# Makes split.tar.gz, one tar archive compressed as five gzip members one after the
# other, by four writers: gzip -9, an empty member from gzip, Python's gzip module,
# a member that Python's zlib writes with a stored name and a header CRC, and pigz. The
# tar is cut between members inside a header, inside a large file's data (so that the
# file straddles members) and at no block boundary. Beside it goes split.manifest, the
# tree that GNU tar extracts from the concatenation (`tar xzf`), in the manifest format
# of tests/data/tar_extract. Run from this directory; needs GNU tar, gzip, pigz and
# python3. The archive and the manifest are kept, so the test does not need these tools.
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(pwd)

cd "$work"
mkdir -p tree/dir/sub tree/emptydir
printf 'first\n' > tree/a.txt
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 13 + i // 777) % 253 for i in range(150000)))" \
  > tree/dir/big.bin
python3 -c "import sys; sys.stdout.write(''.join('line %d of the text\n' % i for i in range(4000)))" \
  > tree/dir/sub/text.txt
printf 'last\n' > tree/z.txt
# Even seconds: the plug-in sets times through the two-second steps of a DOS time.
find tree -exec touch -h -d @1600000000 {} +
find tree | LC_ALL=C sort > all.list
tar --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner -T all.list -cf split.tar

# Cut points: 700 lies inside the second header, 60000 and 120000 inside big.bin's data.
head -c 700 split.tar | gzip -9 -n > part1.gz
gzip -n < /dev/null > part2.gz
python3 - split.tar <<'PY' > part3.gz
import gzip, sys
data = open(sys.argv[1], "rb").read()[700:60000]
sys.stdout.buffer.write(gzip.compress(data, compresslevel=6, mtime=0))
PY
python3 - split.tar <<'PY' > part4.gz
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()[60000:120000]
# FLG: FHCRC (0x02) and FNAME (0x08); the header CRC is the low 16 bits of the CRC-32 of
# every header byte before it.
header = b"\x1f\x8b\x08\x0a" + struct.pack("<I", 1600000000) + b"\x00\x03" + b"piece4\x00"
header += struct.pack("<H", zlib.crc32(header) & 0xFFFF)
compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
body = compressor.compress(data) + compressor.flush()
trailer = struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)
sys.stdout.buffer.write(header + body + trailer)
PY
tail -c +120001 split.tar | pigz -n > part5.gz
cat part1.gz part2.gz part3.gz part4.gz part5.gz > split.tar.gz
cmp split.tar "$(gzip -dc split.tar.gz > whole.tar && echo whole.tar)"

mkdir out
tar -xzf split.tar.gz -C out
python3 "$here/../manifest.py" out > split.manifest
cp split.tar.gz split.manifest "$here"/
