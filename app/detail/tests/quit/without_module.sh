#!/bin/sh
# without_module.sh PROGRAM SOUND: runs a copy of the sound-then-quit program
# from a folder with no lib/quorvane beside it, outside the build tree, as an
# install that lacks the sound module: the sound must end as failed, and the
# program quit cleanly.
set -u
scratch=$(mktemp -d); trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" && cp "$1" "$scratch/bin/" || exit 1
"$scratch/bin/$(basename "$1")" "$2" 300 failed >"$scratch/out"; rc=$?
cat "$scratch/out"
[ $rc -eq 0 ] || exit $rc
grep -qx "the sound module: not loaded" "$scratch/out" || { echo "FAIL: the copy found a sound module"; exit 1; }
