#!/bin/sh
# Makes the sparse archives that tar_headers_test lists and tar_extract_test extracts and
# tests: the same two files with holes in each form GNU tar and bsdtar write a sparse
# file in, with a plain file behind them. Beside each archive go GNU tar's listing
# (NAME.list) and the tree GNU tar extracts (NAME.manifest), as make_fixtures.sh makes
# them, and it brings gnu_sparse.manifest up to date with the sparse files in it. Run from
# this directory; needs GNU tar, bsdtar, gzip and python3. Everything made is kept, so
# the tests need none of these tools.
#
#   sparse_pax0_0   GNU tar --format=posix --sparse-version=0.0: the map as
#                   GNU.sparse.offset and GNU.sparse.numbytes records
#   sparse_pax0_1   --sparse-version=0.1: the map as one GNU.sparse.map record
#   sparse_pax1_0   --sparse-version=1.0: the map at the start of the entry's data
#   sparse_bsdtar   bsdtar --format=pax, which writes 1.0 for a file with holes
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(pwd)
export TZ=UTC LC_ALL=C.UTF-8
cd "$work"

# A 5 MiB image with data at both ends and in the middle, and a file that ends in a
# 3 MiB hole.
python3 - <<'PY'
with open("image.img", "wb") as out:
    out.write(bytes(range(256)) * 20)
    out.seek(2 << 20)
    out.write(b"middle" * 500)
    out.seek((5 << 20) - 100)
    out.write(b"E" * 100)
with open("tail-hole.img", "wb") as out:
    out.write(b"head" * 250)
    out.truncate(3 << 20)
PY
printf 'after the sparse files\n' > after.txt
touch -d @1600000000 image.img tail-hole.img after.txt

for version in 0.0 0.1 1.0; do
  name=sparse_pax$(echo "$version" | tr . _)
  tar --format=posix --sparse --sparse-version="$version" --hole-detection=raw \
    --owner=0 --group=0 --numeric-owner --pax-option=delete=atime,delete=ctime \
    --pax-option=exthdr.name=%d/PaxHeaders/%f \
    -cf "$name.tar" image.img tail-hole.img after.txt
done
bsdtar --format=pax --uid 0 --gid 0 -cf sparse_bsdtar.tar image.img tail-hole.img after.txt

manifest() {
  python3 "$here/../manifest.py" "$1"
}

gunzip -c "$here/gnu_sparse.tar.gz" > gnu_sparse.tar
for archive in sparse_pax0_0 sparse_pax0_1 sparse_pax1_0 sparse_bsdtar gnu_sparse; do
  mkdir "out-$archive"
  tar -C "out-$archive" -xf "$archive.tar"
  manifest "out-$archive" > "$here/$archive.manifest"
done
for archive in sparse_pax0_0 sparse_pax0_1 sparse_pax1_0 sparse_bsdtar; do
  gzip -n -9 < "$archive.tar" > "$here/$archive.tar.gz"
  tar tvf "$archive.tar" --full-time --numeric-owner --quoting-style=literal \
    > "$here/$archive.list"
done
