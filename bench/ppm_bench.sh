#!/usr/bin/env bash
# PPM decoding speed against 7zz decoding its own PPM method on the same text, at the same
# order and model memory, measured side by side in this run. Not part of the tests.
# Prints, per order and memory: packed sizes, decode CPU times (least of seven runs each, the
# two taking turns; CPU time, so that other load on the machine counts less) and the ratio
# zop / 7zz (below 1.0 means zop is faster).
# Usage: bench/ppm_bench.sh        Env: PPM_BENCH_MIB payload size (default 24),
#        PPM_BENCH_BUILD build folder with zop (default build/host), PPM_BENCH_DIR scratch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mib="${PPM_BENCH_MIB:-24}"
work="${PPM_BENCH_DIR:-/tmp/ppm_bench.$$}"
build="${PPM_BENCH_BUILD:-$root/build/host}"
command -v 7zz >/dev/null || { echo "7zz is missing (apt-get install 7zip)" >&2; exit 1; }
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
if [ ! -x "$build/zop" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOP_BENCH=ON -DZOP_TESTS=OFF >/dev/null
  cmake --build "$build" --target zop -j2 >/dev/null
fi
bytes=$((mib * 1024 * 1024))

# Text: documentation, headers and scripts of this machine, concatenated in a fixed order.
find /usr/share/doc /usr/include /usr/share/perl* -type f \( -name '*.h' -o -name '*.txt' \
  -o -name '*.pm' -o -name 'copyright' -o -name '*.html' -o -name 'changelog*' \) -size -4M \
  -print0 2>/dev/null | sort -z >"$work/list"
: >"$work/text"
while [ "$(stat -c %s "$work/text")" -lt "$bytes" ]; do
  xargs -0 cat <"$work/list" 2>/dev/null | head -c $((bytes - $(stat -c %s "$work/text"))) \
    >>"$work/text" || true
done

# Least CPU time (user + system) of seven runs of each of two commands, the runs of the two
# taking turns so that changing load on the machine falls on both alike. Prints "t1 t2".
cpu_times() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys
split = sys.argv.index("--")
cmds = [sys.argv[1:split], sys.argv[split + 1:]]
def once(cmd):
    b = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    a = resource.getrusage(resource.RUSAGE_CHILDREN)
    return a.ru_utime - b.ru_utime + a.ru_stime - b.ru_stime
best = [float("inf")] * 2
for _ in range(7):
    for i, cmd in enumerate(cmds):
        best[i] = min(best[i], once(cmd))
print("%.3f %.3f" % tuple(best))
PY
}

printf "%-6s %-5s %12s %12s %9s %9s %7s\n" order mem zop-size 7zz-size zop-s 7zz-s ratio
for spec in "4 16" "6 16" "8 64" "16 64"; do
  set -- $spec
  order=$1 mem=$2
  rm -f "$work/a.zop" "$work/a.7z"
  (cd "$work" && "$build/zop" a -c ppm -mo "$order" -mm "$mem" a.zop text >/dev/null)
  (cd "$work" && 7zz a -bd -mhc=off -m0=PPMd:o="$order":mem="$mem"m a.7z text >/dev/null)
  read -r tz t7 < <(cpu_times "$build/zop" t "$work/a.zop" -- 7zz t "$work/a.7z")
  printf "%-6s %-5s %12s %12s %9.3f %9.3f %7.3f\n" "$order" "${mem}m" \
    "$(stat -c %s "$work/a.zop")" "$(stat -c %s "$work/a.7z")" "$tz" "$t7" \
    "$(python3 -c "print($tz/$t7)")"
done
echo "payload: $mib MiB of text; CPU times of whole 'zop t' and '7zz t' runs (decode + CRC)"
