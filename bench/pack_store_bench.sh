#!/usr/bin/env bash
# zop a -m0 (stored archive) against tar (also stores), measured in one run on the same
# tree: one 100 MiB file, 2000 small files in 20 folders. Prints best-of-3 wall times,
# the ratio zop/tar, and zop's peak memory (the writer streams: it should stay far below
# the size of the big file).
# Usage: bench/pack_store_bench.sh [build-folder]   (a Release build with target zop)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
zop=$build/zop
[ -x "$zop" ] || { echo "no $zop: build target zop (Release)" >&2; exit 1; }
command -v tar >/dev/null || { echo "tar not found" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"
head -c $((100 * 1024 * 1024)) /dev/urandom > "$work/tree/big.bin"
for d in $(seq 1 20); do
  mkdir "$work/tree/dir$d"
  for f in $(seq 1 100); do head -c $((f * 97)) /dev/urandom > "$work/tree/dir$d/file$f.txt"; done
done
sync

best() {  # best wall seconds of three runs of the command given
  local best=999999 t
  for _ in 1 2 3; do
    rm -f "$work/out"
    /usr/bin/time -o "$work/time" -f "%e" "$@" >/dev/null 2>&1
    t=$(tail -1 "$work/time")
    best=$(awk -v a="$best" -v b="$t" 'BEGIN {print (b < a) ? b : a}')
  done
  echo "$best"
}

zop_s=$(best "$zop" a -m0 "$work/out" "$work/tree")
tar_s=$(best tar -cf "$work/out" -C "$work" tree)
rm -f "$work/out"
/usr/bin/time -o "$work/time" -f "%M" "$zop" a -m0 "$work/out" "$work/tree" >/dev/null 2>&1
rss_kb=$(tail -1 "$work/time")
echo "zop_a_m0_seconds $zop_s"
echo "tar_cf_seconds $tar_s"
awk -v z="$zop_s" -v t="$tar_s" 'BEGIN { if (t > 0) printf "ratio zop/tar %.2f\n", z / t; else print "ratio zop/tar n/a" }'
echo "zop_a_m0_peak_rss_kib $rss_kb (big file: 102400 KiB)"
