#!/usr/bin/env bash
# Runs a Windows program of ours under the emulated 32-bit wine (scripts/wine32) in the
# build folder's own win32 prefix; returns the program's exit code.
# Usage: scripts/wine32.sh PROGRAM.exe [args...]   (GUI programs: prefix with xvfb-run -a)
# The first run on a machine makes the i386 tree (some minutes; see scripts/wine32/tree.sh).
# Paths the program gets must lie under the repository or /tmp (or ZOP_WINE32_BINDS).
# With ZOP_WINE32_SESSION set (scripts/wine32/run.sh start), that session is used and left
# running; otherwise one is started for this run and ended after it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$root/build/win32/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
run="$root/scripts/wine32/run.sh"
if [ -z "${ZOP_WINE32_SESSION:-}" ]; then
  ZOP_WINE32_SESSION=$("$run" start $$)
  export ZOP_WINE32_SESSION
  trap '"$run" stop' EXIT
else
  "$run" prefix
fi
status=0
"$run" wine "$@" || status=$?
"$run" wineserver -w || true   # programs the run started end first
exit "$status"
