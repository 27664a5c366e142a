#!/bin/sh
# Makes the plain gzip files that fmthost's end-to-end tests list, test and extract: a
# small text with a fixed time, compressed with its name and time stored, and a copy
# with one byte of its DEFLATE data changed; and 1 MiB of zeros, a small file with a
# large output (for writes that fail part way). Run from this directory; needs gzip and od.
# The files are kept, so the tests do not need these tools.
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

head -c 1048576 /dev/zero > zeros.bin
touch -d @1600000000 zeros.bin
gzip -9 -N -c zeros.bin > zeros.gz

cp "$name" good.gz damaged.gz zeros.gz "$here/"
