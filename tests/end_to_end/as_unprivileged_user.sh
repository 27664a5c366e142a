#!/bin/sh
# Runs a test program as the user nobody when the tests run as root (as CI runs them), so
# that the cases which root's privileges would hide are met as an ordinary user meets them:
# root writes into read-only files and directories, and may make links others may not.
#
#   as_unprivileged_user.sh WORK_DIR PROGRAM ARGS...
#
# WORK_DIR is made afresh for nobody and becomes its temporary directory. Exits 77, which
# CTest takes as a skip, when not run as root or when setpriv is missing.
set -eu

work=$1
shift
if [ "$(id -u)" != 0 ]; then
  echo "not root: the suite runs as this user already"
  exit 77
fi
if ! command -v setpriv >/dev/null 2>&1; then
  echo "setpriv is missing: the suite cannot change its user"
  exit 77
fi

nobody=65534
as_nobody="setpriv --reuid=$nobody --regid=$nobody --clear-groups"

rm -rf "$work"
mkdir -p "$work"
chown "$nobody:$nobody" "$work"
chmod 700 "$work"
if ! $as_nobody test -x "$1"; then
  echo "the user nobody cannot run $1: each directory above it must let others through" >&2
  exit 1
fi
# HOME as well, so that nothing looks into root's own files.
exec $as_nobody env TMPDIR="$work" HOME="$work" "$@"
