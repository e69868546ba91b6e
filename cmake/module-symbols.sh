#!/bin/sh
# module-symbols.sh <module.so> <list> <exports>
# Writes a linker script that makes a program carry every symbol of ours a
# program module takes from it (<list>: EXTERN pulls the archive member that
# defines it, as -u would, and reaches the linker alike from any compiler
# driver), and the program's dynamic list of them (<exports>): a program
# exports only what its modules take. Ours are what the module's own
# libraries leave undefined.
set -e
ldd -r "$1" 2>&1 | sed -n 's/^undefined symbol: \([^[:space:]]*\).*/\1/p' | sort -u >"$2.names"
if [ -s "$2.names" ]; then
  { echo "EXTERN("; sed 's/^/  /' "$2.names"; echo ")"; } >"$2.tmp"
  { echo "{"; sed 's/^/  "/; s/$/";/' "$2.names"; echo "};"; } >"$3.tmp"
else
  # A module that takes nothing of ours: an empty script, and a list the
  # linker accepts (it has no empty form) naming nothing any program defines.
  echo "/* takes nothing from the program */" >"$2.tmp"
  echo '{ "quorvane_module_takes_nothing"; };' >"$3.tmp"
fi
rm -f "$2.names"
for f in "$2" "$3"; do
  if [ -f "$f" ] && cmp -s "$f.tmp" "$f"; then rm -f "$f.tmp"; else mv "$f.tmp" "$f"; fi
done
