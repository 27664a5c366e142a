#!/bin/sh
# A directory link's copy meeting what a destination can hold beforehand (links, hard
# links, the archive itself), end to end through fmthost. The links are made here, on the
# Linux side, because the Windows build runs under wine, which makes none itself.
#
#   link_copy_check.sh CASE SYSTEM WORK_DIR FMTHOST_COMMAND...
#
# SYSTEM is linux or wine: the one case where they differ says why. The archive holds the
# directory t (with the file f), then the symbolic link l -> t, so that its copy of t goes
# to l, or into l as l/t when l is a directory already. It is extracted into WORK_DIR/dest
# with -f; beside the destination lies WORK_DIR/outside, with a canary file. Whatever the
# case, nothing outside may change, no file inside may hold the canary's bytes, and the
# archive stays as it was; each case says what else must hold.
set -eu

case_name=$1
system=$2
work=$3
shift 3

canary='canary 3b91f0: these bytes live outside the destination'
failures=0
fail() {
  echo "link_copy_check $case_name: $*" >&2
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work/stage/t" "$work/dest" "$work/outside"
printf '%s\n' "$canary" >"$work/outside/canary"
printf 'copied\n' >"$work/stage/t/f"
ln -s t "$work/stage/l"
archive=$work/a.tgz
expected_status=0
expected_output=
expected_copy=$work/dest/l/t/f

case $case_name in
  source_holds_a_directory_link)
    # t, once extracted, holds a link out: the copy neither enters nor copies it.
    mkdir -p "$work/dest/t"
    ln -s ../../outside "$work/dest/t/door"
    expected_copy=$work/dest/l/f
    ;;
  directory_link_where_the_copy_makes_a_directory)
    # l is a directory, and where the copy would make l/t stands a link out.
    mkdir -p "$work/dest/l"
    ln -s ../../outside "$work/dest/l/t"
    expected_status=2
    expected_output='write error'
    expected_copy=
    ;;
  file_link_where_the_copy_writes)
    # The copy replaces the link l/t/f; what it leads to keeps its bytes (wine shows such a
    # link as a plain file, and deleting it there would delete the canary).
    mkdir -p "$work/dest/l/t"
    ln -s ../../../outside/canary "$work/dest/l/t/f"
    ;;
  hard_link_where_the_copy_writes)
    # l/t/f is another name of the canary: the copy replaces the name.
    mkdir -p "$work/dest/l/t"
    ln "$work/outside/canary" "$work/dest/l/t/f"
    ;;
  directory_link_at_the_link_path)
    # A link to the outside stands at l. Linux replaces it with the copy; wine cannot
    # remove a link to a directory, so the copy fails there, and says so.
    ln -s ../outside "$work/dest/l"
    if [ "$system" = wine ]; then
      expected_status=2
      expected_output='write error'
      expected_copy=
    else
      expected_copy=$work/dest/l/f
    fi
    ;;
  archive_where_the_copy_writes)
    # The archive lies at l/t/a.tgz and holds t/a.tgz: the copy leaves the archive alone.
    printf 'inner\n' >"$work/stage/t/a.tgz"
    mkdir -p "$work/dest/l/t"
    archive=$work/dest/l/t/a.tgz
    expected_status=2
    expected_output='a\.tgz: would overwrite the archive being read; skipped'
    ;;
  *)
    echo "link_copy_check: no case $case_name" >&2
    exit 2
    ;;
esac

(cd "$work/stage" && tar -czf "$work/archive.tgz" t l)
cp "$work/archive.tgz" "$archive"
outside_before=$(cd "$work/outside" && find . | sort)

status=0
output=$("$@" extract "$archive" -C "$work/dest" -f -q 2>&1) || status=$?
printf '%s\n' "$output"

[ "$status" = "$expected_status" ] || fail "exit status $status, expected $expected_status"
if [ -n "$expected_output" ] && ! printf '%s\n' "$output" | grep -q -- "$expected_output"; then
  fail "no match in the output for: $expected_output"
fi
[ "$(cd "$work/outside" && find . | sort)" = "$outside_before" ] ||
  fail "something was made or removed outside the destination"
[ "$(cat "$work/outside/canary")" = "$canary" ] || fail "the canary was changed"
# grep -r does not follow the links it meets on its way.
if grep -r -l -F -- "$canary" "$work/dest" >/dev/null 2>&1; then
  fail "a file in the destination holds the canary's bytes"
fi
cmp -s "$work/archive.tgz" "$archive" || fail "the archive was changed"
if [ -n "$expected_copy" ]; then
  if [ -L "$expected_copy" ] || [ "$(cat "$expected_copy" 2>/dev/null)" != copied ]; then
    fail "$expected_copy is not the copy"
  fi
fi

[ "$failures" = 0 ]
