#!/bin/sh
# module-symbols.sh <module.so> <list>
# Writes the linker options that make a program carry every symbol of ours a
# program module takes from it (-u pulls the archive member that defines it).
# Our symbols are the module's unversioned undefined ones; the system's carry
# a version (Qt_6, GLIBC_2.x) or are left undefined by -u without harm.
set -e
tmp="$2.tmp"
nm -D --undefined-only "$1" | awk '$1 == "U" && $2 !~ /@/ { print "-u " $2 }' | sort -u >"$tmp"
if [ -f "$2" ] && cmp -s "$tmp" "$2"; then
  rm -f "$tmp"
else
  mv "$tmp" "$2"
fi
