#!/usr/bin/env bash
# LZ codec benchmark against gzip, zstd and xz on three payloads of 100+ MiB each (text,
# binaries, mixed), all measured in this run. Not part of the tests.
# Usage: bench/lz_bench.sh [level]   (default 3)
# Env: LZ_BENCH_MIB payload size in MiB (default 120), LZ_BENCH_DIR scratch folder,
#      LZ_BENCH_BUILD build folder with the lz_bench target (default build/host).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
level="${1:-3}"
mib="${LZ_BENCH_MIB:-120}"
work="${LZ_BENCH_DIR:-/tmp/lz_bench.$$}"
build="${LZ_BENCH_BUILD:-$root/build/host}"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
if [ ! -x "$build/lz_bench" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOP_BENCH=ON >/dev/null
  cmake --build "$build" --target lz_bench -j2 >/dev/null
fi
bytes=$((mib * 1024 * 1024))

# Concatenates the listed files (NUL-separated on stdin) up to the payload size; repeats
# the list if it is too short.
fill() {
  local out="$1" list="$2"
  : >"$out"
  while [ "$(stat -c %s "$out")" -lt "$bytes" ]; do
    xargs -0 cat <"$list" 2>/dev/null | head -c $((bytes - $(stat -c %s "$out"))) >>"$out" || true
    [ -s "$out" ] || { echo "no input files for $out" >&2; exit 1; }
  done
}
find /usr/share /usr/include -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.txt' -o -name '*.pm' \
  -o -name '*.py' -o -name '*.cmake' -o -name 'copyright' -o -name '*.html' -o -name '*.xml' \) \
  -size -4M -print0 2>/dev/null | sort -z >"$work/text.list"
find /usr/bin /usr/lib -type f -size +4k -size -64M -print0 2>/dev/null | sort -z >"$work/bin.list"
fill "$work/text" "$work/text.list"
fill "$work/binary" "$work/bin.list"
# Mixed: alternating 1 MiB pieces of the two.
python3 - "$work" "$bytes" <<'PY'
import sys
w, n = sys.argv[1], int(sys.argv[2])
t, b = open(w + "/text", "rb"), open(w + "/binary", "rb")
with open(w + "/mixed", "wb") as out:
    left, i = n, 0
    while left > 0:
        src = (t, b)[i % 2]
        piece = src.read(min(1 << 20, left))
        out.write(piece)
        left -= len(piece)
        i += 1
PY

best_time() {  # best of three wall times of a command, in seconds
  local best=""
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null
    e=$(date +%s.%N)
    best=$(python3 -c "import sys; t=$e-$s; b='$best'; print(t if not b or t<float(b) else b)")
  done
  echo "$best"
}
ratio() { python3 -c "print('%.3f' % ($1 / $2))"; }
mbs() { python3 -c "print('%.1f' % ($1 / 1e6 / $2))"; }

printf '%-7s %8s | %9s %9s %9s %8s %8s | %7s %7s %7s %7s | %9s %9s\n' payload MiB \
  ours_d gzip_d zstd_d ours/gz ours/zs ours gzip-9 xz-6 zstd ours/gz9 ours/xz6
for p in text binary mixed; do
  f="$work/$p"
  size=$(stat -c %s "$f")
  line=$("$build/lz_bench" "$f" "$level")
  ours_size=$(sed -n 's/.*packed=\([0-9]*\).*/\1/p' <<<"$line")
  ours_d=$(sed -n 's/.*decode_mbs=\([0-9.]*\).*/\1/p' <<<"$line")
  ours_e=$(sed -n 's/.*encode_mbs=\([0-9.]*\).*/\1/p' <<<"$line")
  grep -q 'ok=1' <<<"$line" || { echo "round trip failed on $p" >&2; exit 1; }
  gzip -9 -c "$f" >"$f.gz"
  zstd -q -c "$f" >"$f.zst"
  xz -6 -T1 -c "$f" >"$f.xz"
  gz_d=$(mbs "$size" "$(best_time gzip -d -c "$f.gz")")
  zs_d=$(mbs "$size" "$(best_time zstd -q -d -c "$f.zst")")
  gz_s=$(stat -c %s "$f.gz"); xz_s=$(stat -c %s "$f.xz"); zs_s=$(stat -c %s "$f.zst")
  printf '%-7s %8d | %9s %9s %9s %8s %8s | %7.4f %7.4f %7.4f %7.4f | %9s %9s   (ours encode %s MB/s, level %s)\n' \
    "$p" $((size >> 20)) "$ours_d" "$gz_d" "$zs_d" "$(ratio "$ours_d" "$gz_d")" "$(ratio "$ours_d" "$zs_d")" \
    "$(ratio "$ours_size" "$size")" "$(ratio "$gz_s" "$size")" "$(ratio "$xz_s" "$size")" "$(ratio "$zs_s" "$size")" \
    "$(ratio "$ours_size" "$gz_s")" "$(ratio "$ours_size" "$xz_s")" "$ours_e" "$level"
  rm -f "$f.gz" "$f.zst" "$f.xz"
done
echo "decode columns: MB/s of output (ours: in memory, best of 3; gzip/zstd: file to /dev/null, best of 3)"
echo "size columns: compressed/original; ours/gz9 < 1 means smaller than gzip -9"
