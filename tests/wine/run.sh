#!/usr/bin/env bash
# Runs the Windows-built tests under wine64 (fsys behaviour tests, end-to-end runs).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win="$root/build/win64"
"$root/scripts/wine.sh" "$win/zop_fsys_tests.exe"
