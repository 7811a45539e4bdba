#!/usr/bin/env bash
# The main job: builds every flavour and runs the host tool's self-check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" host win32 win64
"$root/build/host/zop" --self-check
ls -l "$root/build/win32/zopsfx.exe" "$root/build/win64/zopsfx.exe"
