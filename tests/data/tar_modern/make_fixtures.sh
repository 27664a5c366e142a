#!/bin/sh
# Makes the compressed tar archives that tar_modern_test lists: what today's archivers
# write for long paths, long link targets, names beyond ASCII, global headers and very
# large numbers. Beside each archive goes GNU tar's own listing of it (NAME.list, from
# "tar tv --full-time" in UTC), which the test compares with. Run from this directory;
# needs GNU tar, bsdtar, gzip, git and python3. For the archives GNU tar extracts
# whole, NAME.manifest describes the tree it makes, with links replaced by what they
# point to and dangling links left out, as tar_extract_test compares it. The archives and listings are kept, so the
# test needs none of these tools.
set -eu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(pwd)
export TZ=UTC LC_ALL=C.UTF-8

# Names and link targets past what the header fields hold (a component of over 100
# bytes cannot be split between prefix and name), kept short enough as whole paths for
# the 260 characters of a Windows path once extracted.
short_dir=$(printf 'd%.0s' $(seq 20))
long_dir=$(printf 'l%.0s' $(seq 101))
long_file=$(printf 'f%.0s' $(seq 105)).txt
accented=$(printf 'caf\303\251-\303\274ber-\346\227\245\346\234\254')

cd "$work"
mkdir -p "tree/$short_dir" "tree/$long_dir"
printf 'deep\n' > "tree/$short_dir/$long_file"
printf 'x\n' > "tree/$long_dir/x"
printf 'short\n' > tree/short.txt
printf 'accent\n' > "tree/$accented.txt"
# Link targets over 100 bytes that lead to a file of the tree.
ln -s "$short_dir/$long_file" tree/long-link
ln -s "$short_dir/$long_file" "tree/$long_dir.link"
ln "tree/$short_dir/$long_file" tree/hard-to-long
touch -h -d @1600000000 tree/long-link "tree/$long_dir.link"
touch -d @1234567890 "tree/$short_dir/$long_file" "tree/$long_dir/x" tree/short.txt \
  "tree/$accented.txt"
touch -d @1500000000 "tree/$short_dir" "tree/$long_dir" tree
find tree | LC_ALL=C sort > all.list

gnu() {
  tar --format="$1" --no-recursion --owner=0 --group=0 --numeric-owner -T all.list -cf "$2"
}
gnu posix gnu_posix.tar
gnu gnu gnu_longlink.tar
bsdtar -c -n -f bsdtar.tar -T all.list
python3 - "$accented" <<'PY'
import sys, tarfile
accented = sys.argv[1]
names = open("all.list").read().split("\n")[:-1]
with tarfile.open("tarfile_pax.tar", "w", format=tarfile.PAX_FORMAT,
                  pax_headers={"comment": "global"}) as archive:
    for name in names:
        archive.add(name, recursive=False)
    # A time with a fraction, which only a pax record can carry.
    info = tarfile.TarInfo("fraction.txt")
    info.mtime = 1300000000.75
    archive.addfile(info)
PY

# git archive: a global header with the commit, and 'x' headers for what ustar cannot hold.
git init -q repo
(
  cd repo
  mkdir -p "$short_dir"
  printf 'in git\n' > "$short_dir/$long_file"
  printf 'top\n' > top.txt
  ln -s "$short_dir/$long_file" link
  git add -A
  GIT_AUTHOR_DATE=@1400000000 GIT_COMMITTER_DATE=@1400000000 \
    git -c user.name=fixture -c user.email=fixture@example.invalid commit -q -m fixture
  git archive --format=tar --prefix=repo/ -o ../git_archive.tar HEAD
)

# Base-256 numbers as GNU writes them: a size of 10 GiB over a body cut short, behind an
# entry from before 1970. Python's tarfile writes the GNU format's base-256 fields.
python3 - <<'PY'
import tarfile
with open("base256.tar", "wb") as out:
    old = tarfile.TarInfo("before-1970.txt")
    old.mtime = -86400 * 365
    out.write(old.tobuf(tarfile.GNU_FORMAT))
    big = tarfile.TarInfo("huge.bin")
    big.size = 10 << 30
    big.mtime = 1700000000
    out.write(big.tobuf(tarfile.GNU_FORMAT))
    out.write(b"h" * 1000)
PY

manifest() {
  python3 "$here/../manifest.py" "$1"
}

for archive in gnu_posix gnu_longlink bsdtar tarfile_pax git_archive; do
  mkdir "out-$archive"
  tar -C "out-$archive" -xf "$archive.tar"
  manifest "out-$archive" > "$here/$archive.manifest"
done

for archive in gnu_posix gnu_longlink bsdtar tarfile_pax git_archive base256; do
  gzip -n -9 < "$archive.tar" > "$here/$archive.tar.gz"
  # GNU tar complains of the cut body of base256.tar; its listing is still whole.
  tar tvf "$archive.tar" --full-time --numeric-owner --quoting-style=literal \
    > "$here/$archive.list" 2>/dev/null || [ "$archive" = base256 ]
done
