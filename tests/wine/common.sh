# Shared set-up of the wine end-to-end scripts, sourced at their top: Xvfb, the host zop,
# the wine prefix with its programs, the fail/expect helpers and the screenshot watcher.
# Sets root, win, host, zop, wine, wineserver, drive_c, base_overrides, failures, current.
# ZOP_WINE32=1: the i686 build (build/win32, or ZOP_WIN32_DIR) under the emulated 32-bit
# wine of scripts/wine32, in a session that lives as long as the script.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ "${ZOP_WINE32:-}" = 1 ]; then
  win="${ZOP_WIN32_DIR:-$root/build/win32}"
else
  win="${ZOP_WIN64_DIR:-$root/build/win64}"
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
zop="${ZOP_BIN:-}"
for candidate in "$root/build/host/zop" "$root/build/host-asan/zop" "$root/build/gui-host/zop"; do
  [ -n "$zop" ] || { [ -x "$candidate" ] && zop="$candidate"; }
done
host=$(dirname "${zop:-.}")

# need LABEL FILE...: ends the script when a file it uses has not been built.
need() {
  local label=$1 f
  shift
  for f in "$@" "$zop"; do
    [ -f "$f" ] || { echo "$label: missing $f (build host and win64 first)" >&2; exit 2; }
  done
}

export WINEPREFIX="${ZOP_MODULE_WINEPREFIX:-$win/module-wineprefix}"
base_overrides="mscoree,mshtml="
wine32_stop() { :; }
if [ "${ZOP_WINE32:-}" = 1 ]; then
  export WINEDEBUG=-all WINEDLLOVERRIDES="$base_overrides" WINEARCH=win32
  wine="$root/scripts/wine32/wine"
  wineserver="$root/scripts/wine32/wineserver"
  ZOP_WINE32_SESSION=$("$root/scripts/wine32/run.sh" start $$) || { echo "wine32: no session" >&2; exit 2; }
  export ZOP_WINE32_SESSION
  wine32_stop() { "$root/scripts/wine32/run.sh" stop; }
else
  export WINEDEBUG=-all WINEDLLOVERRIDES="$base_overrides" WINEARCH=win64
  wine=$(command -v wine64 || true)
  [ -n "$wine" ] || wine=/usr/lib/wine/wine64
  wineserver="$(dirname "$wine")/wineserver"
  command -v wineserver >/dev/null && wineserver=$(command -v wineserver)
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  "$wineserver" -w || true
fi
drive_c="$WINEPREFIX/drive_c"
# The user's Desktop, Documents and the like are links into the host's home folder in a new
# prefix; shortcuts and files that the tests make there become folders of the prefix.
for link in "$drive_c"/users/*/*; do
  [ -L "$link" ] || continue
  rm -f "$link" && mkdir -p "$link"
done
trap '"$wineserver" -k 2>/dev/null; wine32_stop' EXIT

winpath() { echo "Z:${1//\//\\}"; }

failures=0
current=""
fail() { echo "FAIL [$current] $*"; failures=$((failures + 1)); }
expect() {  # expect FILE PATTERN: a line of FILE matches (grep -E)
  grep -qE -- "$2" "$1" || fail "expected /$2/ in $(basename "$1")"
}

# start_shot_watcher DIR: takes a screenshot for every NAME.ready the driver leaves in DIR,
# then answers NAME.done; the watcher ends with the script.
start_shot_watcher() {
  local shots=$1
  (
    while :; do
      for ready in "$shots"/*.ready; do
        [ -e "$ready" ] || continue
        name=$(basename "$ready" .ready)
        import -window root "$shots/$name.png" 2>/dev/null
        rm -f "$ready"
        touch "$shots/$name.done"
      done
      sleep 0.1
    done
  ) &
  watcher=$!
  trap 'kill $watcher 2>/dev/null; "$wineserver" -k 2>/dev/null; wine32_stop' EXIT
}
