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
expect_not() { ! grep -qE -- "$2" "$1" || fail "did not expect /$2/ in $(basename "$1")"; }
# wait_file PATH: programs the installer started may still be running when it has ended.
wait_file() {
  for _ in $(seq 1 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}

# sfx_to NAME.exe SCRIPT-TEXT [OPTIONS...]: an installer of $payload with that script, made
# with $sfx_module (the module of this run unless set); the script is kept as NAME.script,
# zop's output as NAME.sfx.log.
sfx_to() {
  local base=${1%.exe}
  printf '%s' "$2" > "$base.script"
  "$zop" sfx --module "${sfx_module:-$win/zopsfx.exe}" "${@:3}" -z "$base.script" -o "$1" \
    "$payload" >"$base.sfx.log" 2>&1 || fail "zop sfx $(basename "$1"): $(cat "$base.sfx.log")"
}
# sfx NAME SCRIPT-TEXT [OPTIONS...]: the same as $out/NAME.exe.
sfx() { sfx_to "$out/$1.exe" "${@:2}"; }

# run_driver LOG EXE [ACTIONS...] [-- ARGS...]: runs EXE (a Unix path) with ARGS under the
# dialog driver (tools/zopdrive), which performs ACTIONS; its output goes to LOG (converted
# from $drive_charset to UTF-8 when that is set) and is shown indented. Screenshots go to
# the folder of start_shot_watcher. The emulated 32-bit wine gets longer time limits.
drive_limit=40
[ "${ZOP_WINE32:-}" = 1 ] && drive_limit=120
shots_dir=""
run_driver() {
  local log=$1 exe=$2
  shift 2
  local actions=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do actions+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  [ -z "$shots_dir" ] || actions=(--shots "$(winpath "$shots_dir")" "${actions[@]}")
  local attempt status
  for attempt in 1 2; do
    timeout $((drive_limit * 3)) "$wine" "$win/zopdrive.exe" --timeout "$drive_limit" \
      "${actions[@]}" -- "$(winpath "$exe")" "$@" 2>&1 | tr -d '\r' |
      if [ -n "${drive_charset:-}" ]; then iconv -f "$drive_charset" -t utf-8; else cat; fi >"$log"
    status=${PIPESTATUS[0]}
    # The driver prints a line for every action and "EXIT" or "TIMEOUT" at the end, also
    # when the program under test hangs or crashes. Nothing at all means that wine never
    # got the driver going (seen once on a loaded machine): the run is made once more.
    [ -s "$log" ] || [ "$attempt" = 2 ] || {
      echo "    (the driver printed nothing, status $status: wine is restarted and the run made again)"
      "$wineserver" -k 2>/dev/null
      continue
    }
    break
  done
  [ -s "$log" ] || echo "    (the driver printed nothing again, status $status)"
  sed 's/^/    /' "$log"
}
# drive NAME [ACTIONS...] [-- ARGS...]: runs $out/NAME.exe; its output in $out/NAME.log.
drive() {
  current=$1
  run_driver "$out/$1.log" "$out/$1.exe" "${@:2}"
}

# start_shot_watcher DIR: takes a screenshot for every NAME.ready the driver leaves in DIR,
# then answers NAME.done; the watcher ends with the script.
start_shot_watcher() {
  local shots=$1
  shots_dir=$shots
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
