#!/usr/bin/env bash
# Builds everything and runs every test: host tests under ASan/UBSan, the engine's unit
# tests as 32-bit programs under qemu-i386, the fault sweep, the fsys tests and end-to-end runs under
# wine64, the shipped i686 module under the emulated 32-bit wine, and short fuzz runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
# The i386 tree of the emulated 32-bit wine is made (first run on a machine only) while the
# flavours build; the 32-bit tests below wait for it.
mkdir -p "$root/build"
bash "$root/scripts/wine32/tree.sh" >"$root/build/wine32-tree.log" 2>&1 &
tree_job=$!
bash "$root/scripts/check_floors.sh"
bash "$root/scripts/build.sh" host host-asan host32 win32 win64 fuzz
cd "$root/build/host-asan"
ctest --output-on-failure -j 2
echo "== the fault sweep (every n-th file call and allocation fails, under ASan/UBSan)"
bash "$root/tests/faults/sweep.sh" "$root/build/host-asan/zop"
echo "== the writer in bounded memory (release zop under an address-space limit)"
bash "$root/tests/scale/bounded_writer.sh" "$root/build/host"
echo "== 32-bit engine tests under qemu-i386"
cd "$root/build/host32"
ctest --output-on-failure -j 2
echo "== wine64 tests"
bash "$root/tests/wine/run.sh"
echo "== the i686 module under the emulated 32-bit wine"
wait "$tree_job" || echo "(the i386 tree was not made in the background; run32.sh tries again)"
sed 's/^/    /' "$root/build/wine32-tree.log"
bash "$root/tests/wine/run32.sh"
echo "== fuzz (short runs)"
bash "$root/tests/fuzz/run.sh"
echo "== all tests passed"
