#!/bin/sh
# Makes the compressed tar archives that tar_listing_test lists, one per archiver and
# format, all from the same small tree. Run from this directory; needs GNU tar, bsdtar,
# gzip and python3. The archives are kept, so the test does not need these tools.
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(pwd)

deep_dir=tree/$(printf 'd%.0s' $(seq 60))/$(printf 'e%.0s' $(seq 50))
long_base=$(printf 'n%.0s' $(seq 110))
long_target=$(printf 't%.0s' $(seq 120))

cd "$work"
mkdir -p tree/dir/sub "$deep_dir"
printf 'hello, world\n' > tree/file.txt
: > tree/empty
printf 'nested\n' > tree/dir/sub/nested.txt
printf 'old\n' > tree/old.txt
printf 'spaces\n' > "tree/name with spaces.txt"
printf 'caf\303\251\n' > "tree/caf$(printf '\303\251').txt"
printf 'deep\n' > "$deep_dir/file.txt"
printf 'long\n' > "tree/$long_base"
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7) % 251 for i in range(300000)))" \
  > tree/big.bin
ln -s file.txt tree/link-to-file
ln tree/file.txt tree/hard-link
ln -s "$long_target" tree/long-target-link

touch -h -d @1700000000 tree/file.txt tree/hard-link tree/link-to-file
touch -d @1700000001 tree/empty
touch -d @300000000 tree/old.txt
touch -d @1234567890 tree/big.bin "tree/name with spaces.txt" tree/caf*.txt "tree/$long_base"
touch -h -d @1500000000 tree/long-target-link
touch -d @1600000000 "$deep_dir/file.txt" tree/dir/sub/nested.txt "$deep_dir" \
  "$(dirname "$deep_dir")" tree/dir/sub tree/dir tree

# Everything, in a fixed order; ustar cannot hold the long base name or the long target.
find tree | LC_ALL=C sort > all.list
grep -v -e "$long_base" -e long-target-link all.list > ustar.list

gnu() {
  tar --format="$1" --no-recursion --owner=0 --group=0 --numeric-owner -T "$2" -cf "$3" \
    ${4:+"$4"}
}
gnu gnu all.list gnu.tar
gnu ustar ustar.list ustar.tar
gnu posix all.list posix.tar "--pax-option=exthdr.name=%d/PaxHeaders/%f,comment=fixture"
bsdtar -c -n -f bsdtar.tar -T all.list
python3 - <<'PY'
import tarfile
names = open("all.list").read().split("\n")[:-1]
with tarfile.open("tarfile.tar", "w", format=tarfile.PAX_FORMAT,
                  pax_headers={"comment": "fixture"}) as archive:
    for name in names:
        archive.add(name, recursive=False)
PY

for archive in gnu ustar posix bsdtar tarfile; do
  gzip -n -9 < "$archive.tar" > "$here/$archive.tar.gz"
done
