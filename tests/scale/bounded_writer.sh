#!/usr/bin/env bash
# The writer in bounded memory: a 640 MB file (real code and random blocks among zeros) is
# packed by the release zop under an address-space limit of 300 MB, far below the file's
# size, at -m1, -m3, -m5 -s -c auto, in volumes, encrypted, and as an installer with zop
# sfx's defaults; each archive must test clean and extract bit-exact. Then out of memory:
# under a limit too small for the coders, zop a ends with exit 8 and a message, leaves no
# temporary file and keeps the archive it would have replaced.
# Usage: tests/scale/bounded_writer.sh [BUILD_DIR]   (default build/host: no sanitizers,
# whose shadow memory an address-space limit would not leave room for)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${1:-$root/build/host}"
zop="$build/zop"
[ -x "$zop" ] || { echo "no $zop: run scripts/build.sh host first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
limit=$((300 << 20))
fail=0

# The file: zeros, with a copy of zop (x86 code for the filters) and 1 MB of random bytes
# every 64 MB.
big="$work/src/payload.bin"
mkdir -p "$work/src"
truncate -s 640M "$big"
for i in 0 1 2 3 4 5 6 7 8 9; do
  dd if="$zop" of="$big" bs=1M seek=$((i * 64)) conv=notrunc status=none
  dd if=/dev/urandom of="$big" bs=1M count=1 seek=$((i * 64 + 40)) conv=notrunc status=none
done

check() {  # NAME ARCHIVE: tests and extracts the archive, compares with the source
  local name="$1" archive="$2"
  if ! prlimit --as=$limit "$zop" t "$archive" >"$work/t.log" 2>&1; then
    echo "FAIL $name: zop t"; tail -3 "$work/t.log"; fail=1; return
  fi
  rm -rf "$work/x"
  if ! prlimit --as=$limit "$zop" x -o "$work/x" "$archive" >"$work/x.log" 2>&1 ||
     ! cmp -s "$work/x/payload.bin" "$big"; then
    echo "FAIL $name: not extracted bit-exact"; tail -3 "$work/x.log"; fail=1; return
  fi
  echo "ok   $name"
}

pack() {  # NAME OPTIONS...: zop a under the limit, then check
  local name="$1"; shift
  rm -f "$work"/a.*
  local start=$SECONDS
  local rc=0
  prlimit --as=$limit "$zop" a "$@" "$work/a.zop" "$big" >"$work/a.log" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    echo "FAIL $name: zop a exit $rc"; tail -3 "$work/a.log"; fail=1; return
  fi
  echo "     $name packed in $((SECONDS - start)) s"
  check "$name" "$work/a.zop"
}

pack "-m1" -m1
pack "-m3" -m3
pack "-m5 -s -c auto" -m5 -s -c auto
pack "-m1 in volumes of 20 MB" -m1 -v 20m
ZOP_PASSWORD=secret
export ZOP_PASSWORD
pack "-m1 -hp" -m1 -hp -
if [ -f "$build/zopsfx32.exe" ]; then
  rm -f "$work/setup.exe"
  rc=0
  prlimit --as=$limit "$zop" sfx -o "$work/setup.exe" "$big" >"$work/sfx.log" 2>&1 || rc=$?
  if [ $rc -eq 0 ]; then
    check "zop sfx defaults" "$work/setup.exe"
  else
    echo "FAIL zop sfx: exit $rc"; tail -3 "$work/sfx.log"; fail=1
  fi
else
  echo "skip zop sfx: no $build/zopsfx32.exe (scripts/build.sh win32 host)"
fi
unset ZOP_PASSWORD

# Out of memory: exit 8 with a message, no temporary file, the old archive kept.
echo "old archive" >"$work/keep.zop"
for opts in "-m1" "-m5 -s -c auto" "-m3 -c ppm -mm 200"; do
  set +e
  prlimit --as=$((60 << 20)) "$zop" a $opts "$work/keep.zop" "$big" >"$work/oom.log" 2>&1
  rc=$?
  set -e
  temps=$(find "$work" -maxdepth 1 -name '.keep.zop.*' | wc -l)
  if [ $rc -ne 8 ] || ! grep -qi "not enough memory" "$work/oom.log" || [ "$temps" -ne 0 ] ||
     [ "$(cat "$work/keep.zop")" != "old archive" ]; then
    echo "FAIL out of memory with $opts: exit $rc, $temps temporary files left"; cat "$work/oom.log"; fail=1
  else
    echo "ok   out of memory with $opts: exit 8, nothing left behind"
  fi
done
exit $fail
