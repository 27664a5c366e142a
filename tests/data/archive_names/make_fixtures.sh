#!/bin/sh
# Makes the compressed tar archives that archive_names_test lists and extracts: names
# beyond ASCII, stored as today's archivers store them in a UTF-8 locale. GNU tar in gnu
# format puts the bytes in the header's fields and a long name in a GNU long-name entry;
# GNU tar in posix format, bsdtar and Python's tarfile in pax format write pax path and
# linkpath records; tarfile's ustar format splits the long name between prefix and name.
# bsdtar run in the C locale cannot call the names UTF-8 and marks its pax records
# hdrcharset=BINARY. Run from this directory; needs GNU tar, bsdtar, gzip and python3.
# The archives are kept, so the test needs none of these tools.
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(pwd)
export TZ=UTC LC_ALL=C.UTF-8

dir='tree/ünïcødé'
# 45 two-byte letters: the whole path passes the name field's 100 bytes, the last
# component alone does not.
long=$(python3 -c "print('ñ' * 45)")

cd "$work"
mkdir -p "$dir"
printf 'café\n' > "$dir/café.txt"
printf 'logos\n' > "$dir/λόγος.txt"
printf 'long\n' > "$dir/$long.txt"
ln "$dir/café.txt" tree/hard.txt
ln -s 'ünïcødé/café.txt' tree/soft.txt
find tree -exec touch -h -d @1600000000 {} +
# The order the test lists them in: each hard link's target before the link.
printf '%s\n' tree "$dir" "$dir/café.txt" "$dir/λόγος.txt" "$dir/$long.txt" tree/hard.txt \
  tree/soft.txt > all.list
printf '%s\n' tree "$dir" "$dir/café.txt" tree/hard.txt > binary.list

gnu() {
  tar --format="$1" --no-recursion --owner=0 --group=0 --numeric-owner -T all.list -cf "$2"
}
gnu gnu gnu.tar
gnu posix gnu_posix.tar
bsdtar -c -n -f bsdtar.tar -T all.list
LC_ALL=C bsdtar -c -n --format=pax -f bsdtar_binary.tar -T binary.list
for format in PAX GNU USTAR; do
  python3 - "$format" <<'PY'
import sys, tarfile
form = sys.argv[1]
names = open("all.list", encoding="utf-8").read().split("\n")[:-1]
with tarfile.open(f"tarfile_{form.lower()}.tar", "w", format=getattr(tarfile, form + "_FORMAT"),
                  encoding="utf-8") as archive:
    for name in names:
        archive.add(name, recursive=False)
PY
done

for archive in *.tar; do
  gzip -9 -n -c "$archive" > "$here/$archive.gz"
done
