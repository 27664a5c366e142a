#!/bin/sh
# Puts what an end-to-end test needs standing in the destination, then runs the command
# (fmthost, through its emulator in a cross build), stopped if it hangs:
#
#   plant_then_run.sh DIR OUTSIDE_FROM WHAT NAME -- COMMAND...
#
# DIR is made afresh, with DIR/dest (the destination) and beside it DIR/outside (a copy
# of OUTSIDE_FROM) and the directory DIR/outside_dir. WHAT stands at DIR/dest/NAME:
#
#   hard-link   another name of DIR/outside
#   file-link   a symbolic link to DIR/outside
#   dir-link    a symbolic link to DIR/outside_dir
#   fifo        a FIFO
#
# The links are made on the Linux side: wine sees the same files (drive Z: is /).
set -eu

dir=$1 outside_from=$2 what=$3 name=$4
shift 4
if [ "${1:-}" = -- ]; then
  shift
fi

rm -rf "$dir"
mkdir -p "$dir/outside_dir" "$(dirname "$dir/dest/$name")"
cp "$outside_from" "$dir/outside"
case $what in
  hard-link) ln "$dir/outside" "$dir/dest/$name" ;;
  file-link) ln -s "$dir/outside" "$dir/dest/$name" ;;
  dir-link) ln -s "$dir/outside_dir" "$dir/dest/$name" ;;
  fifo) mkfifo "$dir/dest/$name" ;;
  *) echo "plant_then_run.sh: nothing is known as '$what'" >&2; exit 2 ;;
esac

# A FIFO written without a reader blocks once its buffer is full: a hang is a failure.
exec timeout 120 "$@"
