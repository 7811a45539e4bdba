#!/usr/bin/env bash
# Runs the shipped i686 module under the emulated 32-bit wine (scripts/wine32): first the
# checks of the emulation itself, then the module's installs (LZ, PPM, filtered, encrypted,
# volumes; silent and through its dialogs) and its safety tests (planted libraries, Delete,
# no display, missing system libraries and functions). Fails when a test fails.
# Makes the i386 tree first when this machine has none (some minutes, once; it stays in
# /var/cache/zopkit-wine32 for later runs).
# Usage: tests/wine/run32.sh   (needs build/win32 and build/host or build/host-asan)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if ! bash "$root/scripts/wine32/tree.sh"; then
  echo "wine32: the first attempt to make the i386 tree failed; trying once more" >&2
  bash "$root/scripts/wine32/tree.sh"
fi
export ZOP_WINE32=1
start=$(date +%s)
step() { echo "== wine32 [$(( $(date +%s) - start ))s]: $*"; }
step "the emulation itself"
timeout 900 bash "$root/tests/wine/wine32_tests.sh"
step "the i686 module: installs, silent and through its dialogs"
timeout 1200 bash "$root/tests/wine/module32_tests.sh"
step "the i686 module's safety (planted libraries, Delete, no display, missing functions)"
timeout 1200 bash "$root/tests/wine/safety_tests.sh"
step "done"
