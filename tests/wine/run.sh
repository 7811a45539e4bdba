#!/usr/bin/env bash
# Runs the Windows-built tests under wine64: the fsys behaviour tests (the same sources as
# the host's tests/fsys, built with mingw into zop_fsys_tests.exe), the fault sweep of the
# Windows extractor and the end-to-end runs. Fails when a test fails.
# Console programs need no display; GUI steps run under xvfb-run -a.
# Usage: tests/wine/run.sh [BUILD_DIR]   (default: build/win64, made by scripts/build.sh win64)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win="${1:-$root/build/win64}"
if [ ! -d "$win" ]; then
  echo "missing $win: run scripts/build.sh win64 first" >&2
  exit 1
fi
win=$(cd "$win" && pwd)
# The prefix lives in the build folder, so every build tree gets its own.
export WINEPREFIX="${WINEPREFIX:-$win/wineprefix}"

tests="$win/zop_fsys_tests.exe"
if [ ! -f "$tests" ]; then
  echo "missing $tests: run scripts/build.sh win64 first" >&2
  exit 1
fi

echo "== wine64: zop_fsys_tests.exe"
# gtest's exit status comes back through wine; a hang must not stall the whole run.
timeout 900 "$root/scripts/wine.sh" "$tests" --gtest_brief=1 --gtest_color=no

echo "== wine64: extraction with zopx.exe"
ZOP_WIN64_BUILD="$win" timeout 900 bash "$root/tests/wine/extract_tests.sh"
echo "== wine64: the fault sweep with zopx_faults.exe (the engine with the fault injector)"
asan_zop="$root/build/host-asan/zop"
if [ -x "$asan_zop" ]; then
  ZOP_SWEEP_ZOPX="$win/zopx_faults.exe" timeout 900 bash "$root/tests/faults/sweep.sh" "$asan_zop" \
    wx-filters wx-enc wx-vol
else
  echo "(skipped: $asan_zop, the host build with the injector, is missing)"
fi
echo "== wine64: the module through its dialogs"
ZOP_WIN64_DIR="$win" timeout 900 bash "$root/tests/wine/module_tests.sh"
echo "== wine64: the module's safety (planted libraries, Delete masks, no display)"
ZOP_WIN64_DIR="$win" timeout 900 bash "$root/tests/wine/safety_tests.sh"
echo "== wine64: the module against faults from outside (full disk, read-only, volumes, cut installers)"
ZOP_WIN64_DIR="$win" timeout 900 bash "$root/tests/wine/outside_faults.sh"
echo "== wine64: installer authoring (resources, signing, installed zop)"
ZOP_WIN64_DIR="$win" timeout 900 bash "$root/tests/wine/authoring_tests.sh"
echo "== wine64: translated, scaled and mirrored installers"
ZOP_WIN64_DIR="$win" timeout 900 bash "$root/tests/wine/i18n_tests.sh"
echo "== wine64: streams and security descriptors with zopx.exe"
ZOP_WIN64_BUILD="$win" timeout 900 bash "$root/tests/wine/metadata_tests.sh"
echo "== wine64: the example installer projects of examples/ (built, run, checked)"
ZOP_WIN64_DIR="$win" timeout 900 bash "$root/tests/wine/examples_tests.sh"
