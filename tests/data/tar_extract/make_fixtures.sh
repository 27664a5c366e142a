#!/bin/sh
# Makes the compressed tar archives that tar_extract_test extracts, and beside each the
# manifest of the tree that GNU tar extracts from it, with every link followed: the tree
# the plug-in must make, since it turns links into copies. Run from this directory; needs
# GNU tar, bsdtar, gzip and python3. The archives and manifests are kept, so the test
# does not need these tools.
#
# A manifest line is "d PATH" for a directory, or "f PATH SIZE CRC32 MTIME" for a file
# (CRC-32 in hex, MTIME in seconds since 1970); paths use '/', in sorted order.
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(pwd)

deep=tree/$(printf 'd%.0s' $(seq 60))/$(printf 'e%.0s' $(seq 50))
long_base=tree/$(printf 'n%.0s' $(seq 110))

cd "$work"
mkdir -p tree/emptydir tree/a/b/c "$deep"
printf 'hello, world\n' > tree/file.txt
: > tree/empty
printf 'nested\n' > tree/a/b/c/nested.txt
printf 'deep\n' > "$deep/deep.txt"
printf 'long\n' > "$long_base"
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7 + i // 991) % 251 for i in range(300000)))" \
  > tree/big.bin
ln tree/file.txt tree/hard-link
ln -s file.txt tree/sym-file
ln -s a tree/sym-dir
ln -s ../../file.txt tree/a/b/up-link
# Even seconds: the plug-in sets times through the two-second steps of a DOS time.
find tree -exec touch -h -d @1600000000 {} +
touch -d @1234567890 tree/big.bin tree/a/b/c/nested.txt
touch -d @1700000000 tree/file.txt

find tree | LC_ALL=C sort > all.list
grep -v -e "$long_base" all.list > short.list

tar --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner -T all.list -cf gnu.tar
# bsdtar writes plain ustar while every name fits its fields (with the prefix).
bsdtar -c -n -f bsdtar.tar -T short.list

manifest() {
  python3 "$here/../manifest.py" "$1"
}

for archive in gnu bsdtar; do
  gzip -n -9 < "$archive.tar" > "$here/$archive.tar.gz"
  mkdir "out-$archive"
  tar -C "out-$archive" -xzf "$here/$archive.tar.gz"
  manifest "out-$archive" > "$here/$archive.manifest"
done
