#!/bin/sh
# Makes the files that fmthost's end-to-end tests list, test and extract: a small text
# with a fixed time, compressed with its name and time stored, and a copy with one byte
# of its DEFLATE data changed, and one cut inside its DEFLATE data; 1 MiB of zeros, a small file with a large output (for
# writes that fail part way); and a copy of the GNU tar archive of the tar listing tests
# with three bytes of its DEFLATE data changed. Run from this directory; needs gzip, od
# and python3. The files are kept, so the tests do not need these tools.
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(pwd)
name=notes.txt

cd "$work"
printf 'The quick brown fox jumps over the lazy dog.\nPack my box with five dozen liquor jugs.\n' \
  > "$name"
touch -d @1600000000 "$name"
gzip -9 -N -c "$name" > good.gz

# The data begins behind the 10-byte header and the stored name with its NUL; a byte
# well inside it, with its lowest bit flipped, still decodes, to other text.
offset=$((10 + ${#name} + 1 + 40))
byte=$(od -An -tu1 -j "$offset" -N1 good.gz | tr -d ' ')
cp good.gz damaged.gz
printf "\\$(printf '%03o' $((byte ^ 1)))" | dd of=damaged.gz bs=1 seek="$offset" conv=notrunc \
  2>/dev/null

head -c 60 good.gz > cut.gz

head -c 1048576 /dev/zero > zeros.bin
touch -d @1600000000 zeros.bin
gzip -9 -N -c zeros.bin > zeros.gz

cp "$name" good.gz damaged.gz cut.gz zeros.gz "$here/"

# The three bytes go at the first place past the middle where the DEFLATE data still
# decodes to its end, to other bytes: only the trailer's CRC-32 shows the damage.
python3 - "$here/../tar_listing/gnu.tar.gz" "$here/damaged.tar.gz" <<'PY'
import sys
import zlib

archive = open(sys.argv[1], "rb").read()
assert archive[3] == 0, "a bare 10-byte header"
original = zlib.decompress(archive[10:], -15)
for at in range(len(archive) // 2, len(archive) - 8 - 3):
    changed = bytearray(archive)
    for i in range(at, at + 3):
        changed[i] ^= 0x5A
    inflater = zlib.decompressobj(-15)
    try:
        decoded = inflater.decompress(bytes(changed[10:]))
    except zlib.error:
        continue
    if inflater.eof and len(inflater.unused_data) == 8 and decoded != original:
        open(sys.argv[2], "wb").write(changed)
        break
else:
    sys.exit("no place found")
PY
