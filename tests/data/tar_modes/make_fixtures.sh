#!/bin/sh
# Makes the compressed tar archives that tar_extract_modes_test extracts, and beside each
# the manifest of the tree that GNU tar extracts from it as a user who is not root does
# (--no-same-permissions, --no-same-owner), with every link followed, since the plug-in
# turns links into copies. The manifests are made under umask 000, so they show the bits
# tar keeps of each entry; the test takes its own umask from them. Run from this
# directory, as root (set-group-ID bits on a directory need the group); needs GNU tar,
# bsdtar, gzip and python3. The archives and manifests are kept, so the test does not
# need these tools.
#
# A manifest line is "d PATH MODE MTIME" for a directory, or "f PATH SIZE CRC32 MODE
# MTIME" for a file (CRC-32 in hex, MODE in octal, MTIME in seconds since 1970); paths
# use '/', in sorted order.
set -eu

work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
here=$(pwd)
umask 000

cd "$work"
mkdir -p tree/ro/inner tree/sticky tree/sgid tree/old/deeper/deepest
printf '#!/bin/sh\necho hello\n' > tree/run.sh
printf 'private\n' > tree/private
printf 'read only\n' > tree/readonly.txt
printf 'group\n' > tree/group-only
printf 'set-user-ID\n' > tree/setuid
printf 'set-group-ID\n' > tree/setgid
printf 'inside a read-only directory\n' > tree/ro/file
printf 'deeper still\n' > tree/ro/inner/file
printf 'sticky\n' > tree/sticky/file
printf 'leaf\n' > tree/old/deeper/deepest/leaf.txt
ln tree/run.sh tree/script-hard
ln -s run.sh tree/run-link
ln -s old tree/old-link
chmod 755 tree/run.sh
chmod 600 tree/private
chmod 444 tree/readonly.txt
chmod 640 tree/group-only
chmod 4755 tree/setuid
chmod 2711 tree/setgid
chmod 644 tree/ro/file tree/ro/inner/file tree/sticky/file tree/old/deeper/deepest/leaf.txt
chmod 1777 tree/sticky
chmod 2750 tree/sgid
chmod 750 tree/old tree/old/deeper
chmod 700 tree/old/deeper/deepest
chmod 755 tree
# Even seconds: the plug-in sets times through the two-second steps of a DOS time.
find tree -exec touch -h -d @1600000000 {} +
touch -d @1600000002 tree/private tree/run.sh
touch -d @1250000000 tree/old/deeper/deepest/leaf.txt
touch -d @1200000000 tree/old/deeper/deepest
touch -d @1100000000 tree/old/deeper
touch -d @1000000000 tree/old
touch -d @1400000000 tree/ro/inner/file tree/ro/file
touch -d @1300000000 tree/ro/inner
# The read-only directories last: nothing more can be made in them.
chmod 500 tree/ro/inner
chmod 555 tree/ro
touch -d @1500000000 tree/ro tree

# Each directory's entries right behind it (sorted by components, not by bytes, which
# would put "old-link" between "old" and "old/deeper"): GNU tar sets a directory's time
# when it meets the first entry outside it, and an entry inside that came later would
# move the time again.
find tree | python3 -c 'import sys
print("".join(sorted(sys.stdin, key=lambda path: path.rstrip("\n").split("/"))), end="")' \
  > all.list
tar --format=gnu --no-recursion -T all.list -cf gnu.tar
tar --format=posix --no-recursion -T all.list -cf posix.tar
bsdtar -c -n -f bsdtar.tar -T all.list

manifest() {
  python3 "$here/../manifest.py" --modes "$1"
}

for archive in gnu posix bsdtar; do
  gzip -n -9 < "$archive.tar" > "$here/$archive.tar.gz"
  mkdir "out-$archive"
  tar --no-same-permissions --no-same-owner -C "out-$archive" -xzf "$here/$archive.tar.gz"
  manifest "out-$archive" > "$here/$archive.manifest"
done
