#!/bin/sh
# Makes linux_names.tar.gz, its listing linux_names.list and the tree GNU tar extracts
# from it, linux_names.manifest, in the forms of make_fixtures.sh. The archive holds
# names that are ordinary on Linux and that Windows reads otherwise: a '\' inside a name
# (a separator there, and one that would climb in "..\up.txt"), and the names Windows
# opens as devices. A symbolic and a hard link lead to two of them; two files hold the
# bytes of ../fmthost/notes.txt, for fmthost's end-to-end runs. GNU tar on Linux
# writes and extracts all of them as they are, which tar_modern_test and
# tar_extract_test compare with. Run from this directory; needs GNU tar, gzip and
# python3. The files are kept, so the tests need none of these tools.
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(pwd)
export TZ=UTC LC_ALL=C.UTF-8

cd "$work"
mkdir -p 'tree/dir\sub' tree/nul
cp "$here/../fmthost/notes.txt" 'tree/a\b.txt'
printf 'inner\n' > 'tree/dir\sub/inner.txt'
printf 'up\n' > 'tree/..\up.txt'
cp "$here/../fmthost/notes.txt" tree/aux.c
printf 'con\n' > tree/con.h
printf 'in nul\n' > tree/nul/x
printf 'conin\n' > 'tree/CONIN$'
printf 'lpt\n' > tree/LPT9.log
ln -s 'a\b.txt' tree/to-backslash
ln 'tree/dir\sub/inner.txt' tree/hard-to-inner
touch -h -d @1600000000 tree/to-backslash
touch -d @1234567890 'tree/a\b.txt' 'tree/dir\sub/inner.txt' 'tree/..\up.txt' tree/aux.c \
  tree/con.h tree/nul/x 'tree/CONIN$' tree/LPT9.log
touch -d @1500000000 'tree/dir\sub' tree/nul tree
find tree | LC_ALL=C sort > all.list
# GNU tar reads the list verbatim: by default it would take "\b" in a name as an escape.
tar --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner --verbatim-files-from \
  --no-unquote -T all.list \
  -cf linux_names.tar

mkdir out
tar -C out -xf linux_names.tar
python3 "$here/../manifest.py" out > "$here/linux_names.manifest"

gzip -n -9 < linux_names.tar > "$here/linux_names.tar.gz"
tar tvf linux_names.tar --full-time --numeric-owner --quoting-style=literal \
  > "$here/linux_names.list"
