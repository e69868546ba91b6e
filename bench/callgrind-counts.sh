#!/usr/bin/env bash
# Instruction counts (callgrind) of reading, freeing and the bare SAX pass for
# each large answer: stable figures where timings on a busy machine are not.
# Needs valgrind. Qt's hash seed and address randomisation are fixed, so the
# same program counts the same each time.
#   bench/callgrind-counts.sh [build/bench/quorvane_bench] [answer...]
set -euo pipefail
bench=${1:-build/bench/quorvane_bench}
shift || true
answers=("$@")
[ ${#answers[@]} -eq 0 ] && answers=(FindItemsAdvanced GetMyeBayBuying RecordMachinery)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Ir of the one call of a part (the benchmark runs once under valgrind).
count() { # answer part function
  QT_HASH_SEED=0 setarch -R valgrind --tool=callgrind --callgrind-out-file="$out/$1.$2" --toggle-collect="*$3*" \
    "$bench" --benchmark_filter="^BM_$1_$2\$" --benchmark_min_time=0.000001 2>&1 >/dev/null |
    awk '/Collected :/ { print $NF }'
}

printf '%-18s %14s %14s %14s %8s %8s\n' answer read free bare-sax read/sax free/read
for a in "${answers[@]}"; do
  r=$(count "$a" Read benchReadAnswer)
  f=$(count "$a" Free benchFreeAnswer)
  s=$(count "$a" BareSax benchBareSaxPass)
  awk -v a="$a" -v r="$r" -v f="$f" -v s="$s" \
    'BEGIN { printf "%-18s %14s %14s %14s %8.3f %8.3f\n", a, r, f, s, r / s, f / r }'
done
