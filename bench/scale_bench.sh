#!/usr/bin/env bash
# Scale bench: peak memory (RSS) and MB/s of zop a at -m1, -m3 and -m5 -s -c auto, and of
# zop t and zop x, for one file of 1, 2, 4 and 8 GB (real files and random blocks among
# zeros, so that the coders work) and for 10,000, 100,000 and 1,000,000 small files
# (real text and code cut into pieces of 100 bytes to 8 KB). Prints the growth table: the
# memory must not grow with the file's size, and per entry it must stay small (the last
# column: how much the peak of zop a grew per entry since the count before). Not part of
# the tests (about 80 minutes in all; the 8 GB row at -m5 about 16 of them).
# Usage: bench/scale_bench.sh      Env: SCALE_BENCH_BUILD (default build/host),
#   SCALE_BENCH_DIR scratch folder (default a temporary one; needs about 2.5 times the
#   largest size free), SCALE_SIZES (GB, default "1 2 4 8"), SCALE_COUNTS (default
#   "10000 100000 1000000"), SCALE_LEVELS (default "-m1;-m3;-m5 -s -c auto").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
zop="${SCALE_BENCH_BUILD:-$root/build/host}/zop"
[ -x "$zop" ] || { echo "no $zop: run scripts/build.sh host first" >&2; exit 1; }
work="${SCALE_BENCH_DIR:-$(mktemp -d /var/tmp/scale_bench.XXXXXX)}"
[ -n "${SCALE_BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
sizes=(${SCALE_SIZES:-1 2 4 8})
counts=(${SCALE_COUNTS:-10000 100000 1000000})
IFS=';' read -r -a levels <<<"${SCALE_LEVELS:--m1;-m3;-m5 -s -c auto}"
mkdir -p "$work"
export LC_ALL=C
declare -A last_peak last_count  # per level: zop a's peak (KB) and the entries of the count before

# Real bytes to cut from: documentation text and the machine's libraries.
pool="$work/pool.bin"
if [ ! -s "$pool" ]; then
  { find /usr/share/doc -type f -size -200k 2>/dev/null | sort | head -2000 | xargs cat 2>/dev/null
    find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f -size -3M | sort | head -40 | xargs cat
  } | head -c $((64 << 20)) >"$pool" || true  # head ends the pipe early
fi
[ -s "$pool" ] || { echo "no pool of real bytes" >&2; exit 1; }

# Runs a command under /usr/bin/time: sets S (wall seconds), K (peak RSS, KB) and M (MB).
timed() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  read -r S K <"$work/time"
  M=$((K / 1024))
}
rate() { echo "$1 $2" | awk '{ printf "%.1f", ($2 > 0 ? $1 / 1048576 / $2 : 0) }'; }

row() {  # LABEL SOURCE BYTES ENTRIES
  local label="$1" src="$2" bytes="$3" entries="$4" lv
  for lv in "${levels[@]}"; do
    rm -f "$work/a.zop"
    timed "$zop" a $lv "$work/a.zop" "$src"
    local ps=$S pm=$M pk=$K
    timed "$zop" t "$work/a.zop"
    local ts=$S tm=$M
    rm -rf "$work/x"
    timed "$zop" x -o "$work/x" "$work/a.zop"
    local xs=$S xm=$M
    rm -rf "$work/x"
    local per=""
    if [ "$entries" -gt 1 ]; then
      if [ -n "${last_count[$lv]:-}" ]; then
        per=$(echo "$pk ${last_peak[$lv]} $entries ${last_count[$lv]}" |
          awk '{ printf "%.0f", ($1 - $2) * 1024 / ($3 - $4) }')
      fi
      last_peak[$lv]=$pk
      last_count[$lv]=$entries
    fi
    printf '| %s | %s | %s MB, %s MB/s | %s MB, %s MB/s | %s MB, %s MB/s | %s |\n' "$label" "$lv" \
      "$pm" "$(rate "$bytes" "$ps")" "$tm" "$(rate "$bytes" "$ts")" "$xm" "$(rate "$bytes" "$xs")" "${per:--}"
  done
}

echo "| payload | zop a | a: peak, speed | t: peak, speed | x: peak, speed | a: peak's growth per entry |"
echo "|---|---|---|---|---|---|"
for gb in "${sizes[@]}"; do
  f="$work/file${gb}g/payload.bin"
  mkdir -p "$(dirname "$f")"
  truncate -s "${gb}G" "$f"
  # Every 64 MB: 24 MB of the pool's real bytes and 2 MB of random ones; zeros between.
  for ((at = 0; at < gb * 1024; at += 64)); do
    dd if="$pool" of="$f" bs=1M count=24 seek=$at conv=notrunc status=none
    dd if=/dev/urandom of="$f" bs=1M count=2 seek=$((at + 30)) conv=notrunc status=none
  done
  row "one file of $gb GB" "$f" $((gb << 30)) 1
  rm -rf "$work/file${gb}g"
done
for n in "${counts[@]}"; do
  d="$work/files$n"
  python3 - "$pool" "$d" "$n" <<'PY'
import os, sys
pool = open(sys.argv[1], 'rb').read()
root, n = sys.argv[2], int(sys.argv[3])
at = 0
for i in range(n):
    folder = os.path.join(root, 'd%03d' % (i % 1000))
    if i < 1000: os.makedirs(folder, exist_ok=True)
    size = 100 + (i * 7919) % 8092
    if at + size > len(pool): at = 0
    with open(os.path.join(folder, 'f%07d.dat' % i), 'wb') as f: f.write(pool[at:at + size])
    at += size
PY
  bytes=$(du -sb "$d" | cut -f1)
  row "$n small files" "$d" "$bytes" "$n"
  rm -rf "$d"
done
