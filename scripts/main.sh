#!/usr/bin/env bash
# The main job: builds every flavour, runs the host tool's self-check, then makes a demo
# installer with zop sfx and the shipped i686 module and runs it through its dialogs under
# the emulated 32-bit wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
# The i386 tree of the emulated 32-bit wine (first run on a machine only) is made while the
# flavours build; the demo waits for it.
mkdir -p "$root/build"
bash "$root/scripts/wine32/tree.sh" >"$root/build/wine32-tree.log" 2>&1 &
bash "$root/scripts/build.sh" host win32 win64
"$root/build/host/zop" --self-check
ls -l "$root/build/win32/zopsfx.exe" "$root/build/win64/zopsfx.exe"

# Demo: an installer made with `zop sfx` and the module that ships (i686), run through its
# dialogs under the emulated 32-bit wine (scripts/demo.sh says so when it must fall back to
# the x86_64 twin under wine64).
echo "== demo installer"
bash "$root/scripts/demo.sh"
