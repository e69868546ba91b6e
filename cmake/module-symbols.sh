#!/bin/sh
# module-symbols.sh <module.so> <list>
# Writes the linker options that make a program carry every symbol of ours a
# program module takes from it (-u pulls the archive member that defines it).
# Ours are what the module's own libraries leave undefined.
set -e
tmp="$2.tmp"
ldd -r "$1" 2>&1 | sed -n 's/^undefined symbol: \([^[:space:]]*\).*/-u \1/p' | sort -u >"$tmp"
if [ -f "$2" ] && cmp -s "$tmp" "$2"; then
  rm -f "$tmp"
else
  mv "$tmp" "$2"
fi
