#!/usr/bin/env bash
# PPM on text against xz -9, measured side by side in this run. Not part of the tests.
# Prints, per order and memory: the packed size of `zop a -c ppm` and its ratio to xz -9's
# size of the same text (below 1.0 means zop is smaller), the decode CPU times of `zop t` and
# `xz -t` (least of seven runs each, the two taking turns; CPU time, so that other load on
# the machine counts less) and their ratio zop / xz (below 1.0 means zop is faster).
# Usage: bench/ppm_bench.sh        Env: PPM_BENCH_MIB payload size (default 24),
#        PPM_BENCH_BUILD build folder with zop (default build/host), PPM_BENCH_DIR scratch.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mib="${PPM_BENCH_MIB:-24}"
work="${PPM_BENCH_DIR:-/tmp/ppm_bench.$$}"
build="${PPM_BENCH_BUILD:-$root/build/host}"
command -v xz >/dev/null || { echo "xz is missing (apt-get install xz-utils)" >&2; exit 1; }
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

xz -9 -k -c "$work/text" >"$work/text.xz"
xz_size=$(stat -c %s "$work/text.xz")
printf "%-6s %-5s %12s %12s %7s %9s %9s %7s\n" order mem zop-size xz9-size size time-zop time-xz time
for spec in "4 16" "6 16" "8 64" "16 64" "32 256"; do
  set -- $spec
  order=$1 mem=$2
  rm -f "$work/a.zop"
  (cd "$work" && "$build/zop" a -c ppm -mo "$order" -mm "$mem" a.zop text >/dev/null)
  read -r tz tx < <(cpu_times "$build/zop" t "$work/a.zop" -- xz -t "$work/text.xz")
  size=$(stat -c %s "$work/a.zop")
  printf "%-6s %-5s %12s %12s %7.3f %9.3f %9.3f %7.3f\n" "$order" "${mem}m" "$size" "$xz_size" \
    "$(python3 -c "print($size/$xz_size)")" "$tz" "$tx" "$(python3 -c "print($tz/$tx)")"
done
echo "payload: $mib MiB of text; CPU times of whole 'zop t' and 'xz -t' runs (decode + CRC)"
