#!/bin/sh
# package_module.sh PROGRAM SOUND MODULE MODULEDIR: runs a copy of the
# sound-then-quit program laid out as the Debian package has it, bin/ beside
# MODULEDIR (lib/<triplet>/quorvane) holding the sound module, outside the
# build tree: the program must find and load the module there.
set -u
scratch=$(mktemp -d); trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/$4" && cp "$1" "$scratch/bin/" && cp "$3" "$scratch/$4/" || exit 1
"$scratch/bin/$(basename "$1")" "$2" 300 >"$scratch/out"; rc=$?
cat "$scratch/out"
[ $rc -eq 0 ] || exit $rc
grep -qx "the sound module: loaded" "$scratch/out" || { echo "FAIL: the copy did not load $4/$(basename "$3")"; exit 1; }
