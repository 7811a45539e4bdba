#!/usr/bin/env bash
# Builds everything and runs every test: host tests under ASan/UBSan, the engine's unit
# tests as 32-bit programs under qemu-i386, the fsys tests and
# end-to-end runs under wine64, and short fuzz runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/check_floors.sh"
bash "$root/scripts/build.sh" host host-asan host32 win32 win64 fuzz
cd "$root/build/host-asan"
ctest --output-on-failure -j 2
echo "== 32-bit engine tests under qemu-i386"
cd "$root/build/host32"
ctest --output-on-failure -j 2
echo "== wine64 tests"
bash "$root/tests/wine/run.sh"
echo "== fuzz (short runs)"
bash "$root/tests/fuzz/run.sh"
echo "== all tests passed"
