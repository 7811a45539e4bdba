#!/usr/bin/env bash
# Runs a Windows program of ours under wine64 in the build folder's own prefix.
# Usage: scripts/wine.sh PROGRAM.exe [args...]   (GUI programs: prefix with xvfb-run -a)
# ZOP_WINE32=1: an i686 program under the emulated 32-bit wine instead (scripts/wine32.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "${ZOP_WINE32:-}" = 1 ] && exec "$root/scripts/wine32.sh" "$@"
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  wineserver="$(dirname "$wine")/wineserver"
  [ -x "$wineserver" ] && "$wineserver" -w || true
fi
exec "$wine" "$@"
