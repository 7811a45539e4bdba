#!/usr/bin/env bash
# 32-bit wine for our scripts: a namespace session in which Debian's wine32 runs under
# qemu-i386 in the i386 tree of tree.sh (see lib.sh for how the pieces fit).
#
#   export WINEPREFIX=/abs/path/prefix
#   export ZOP_WINE32_SESSION=$(scripts/wine32/run.sh start [OWNER_PID])  # tree on first use
#   scripts/wine32/wine PROGRAM.exe args...     # = run.sh wine ...; the program's exit code
#   scripts/wine32/wineserver -k | -w           # = run.sh wineserver ...
#   scripts/wine32/run.sh exec /usr/bin/xdotool key Return   # any program of the tree
#   scripts/wine32/run.sh stop                  # ends every process of the session
#
# start prints the session's folder. The session ends with stop or, at the latest, a
# second after OWNER_PID (default: the caller) has ended. When WINEPREFIX is set, start
# also makes that prefix if it has none yet (win32, crash dialogs off).
# Inside the session the repository, /tmp (with the X server's socket) and each absolute
# path of ZOP_WINE32_BINDS (space-separated) appear at their own paths, so Z:\ paths and
# the prefix are the same inside and out. DISPLAY and the rest of the environment pass
# through; WINEARCH is win32, WINEDEBUG and WINEDLLOVERRIDES default to -all and
# "mscoree,mshtml=" (no add-on downloads).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
repo=$(cd "$here/../.." && pwd)

export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES-mscoree,mshtml=}"

session() {
  [ -n "${ZOP_WINE32_SESSION:-}" ] || wine32_die "ZOP_WINE32_SESSION is not set (run: run.sh start)"
  echo "$ZOP_WINE32_SESSION"
}

# The prefix must be one that the session shows at the same path.
check_prefix() {
  local pid tree
  [ -n "${WINEPREFIX:-}" ] || wine32_die "set WINEPREFIX (an absolute path under $repo or /tmp)"
  case "$WINEPREFIX" in /*) ;; *) wine32_die "WINEPREFIX must be an absolute path" ;; esac
  pid=$(wine32_ns_alive "$(session)") || wine32_die "the session in $(session) is not running"
  tree=$(cat "$(session)/tree")
  [ -d "/proc/$pid/root$tree$WINEPREFIX" ] ||
    wine32_die "$WINEPREFIX is not visible in the session (add its folder to ZOP_WINE32_BINDS)"
}

# make_prefix: makes $WINEPREFIX when it has no registry yet.
make_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$WINEPREFIX"
  check_prefix
  (wine32_ns_exec "$(session)" /usr/lib/wine/wine wineboot -i) >/dev/null 2>&1 || true
  # A crashing program must end, not wait for a click in winedbg's dialog.
  (wine32_ns_exec "$(session)" /usr/lib/wine/wine reg add 'HKCU\Software\Wine\WineDbg' \
    /v ShowCrashDialog /t REG_DWORD /d 0 /f) >/dev/null 2>&1 || true
  (wine32_ns_exec "$(session)" /usr/lib/wine/wineserver32 -w) || true
  [ -f "$WINEPREFIX/system.reg" ] || wine32_die "wineboot did not make the prefix $WINEPREFIX"
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
  start)
    owner=${1:-$PPID}
    case "$owner" in ''|*[!0-9]*) wine32_die "start: OWNER_PID must be a process id" ;; esac
    wine32_ready || "$here/tree.sh" >&2 || exit 1
    binds=(/tmp "$repo")
    read -r -a extra <<< "${ZOP_WINE32_BINDS:-}"
    for b in ${extra[@]+"${extra[@]}"}; do
      case "$b" in /*) [ -d "$b" ] && binds+=("$b") ;; *) wine32_die "ZOP_WINE32_BINDS: $b is not an absolute path" ;; esac
    done
    dir=$(mktemp -d /tmp/zopwine32.XXXXXX)
    # Real paths: the checks look at the session's files through /proc/PID/root.
    wine32_ns_start "$dir" "$(realpath "$wine32_dir/root")" "$(realpath "$wine32_dir/qemu-i386")" \
      "$owner" "${binds[@]}" ||
      { wine32_ns_stop "$dir"; exit 1; }
    if [ -n "${WINEPREFIX:-}" ]; then
      (ZOP_WINE32_SESSION=$dir make_prefix) || { wine32_ns_stop "$dir"; exit 1; }
    fi
    echo "$dir"
    ;;
  stop)
    dir=$(session)
    if [ -n "${WINEPREFIX:-}" ] && wine32_ns_alive "$dir" >/dev/null; then
      # The server writes the registry back when it is told to end.
      (timeout 20 bash -c '. "$1/lib.sh"; wine32_ns_exec "$2" /usr/lib/wine/wineserver32 -k' _ "$here" "$dir") \
        >/dev/null 2>&1 || true
    fi
    wine32_ns_stop "$dir"
    ;;
  prefix)
    make_prefix
    ;;
  wine)
    check_prefix
    wine32_ns_exec "$(session)" /usr/lib/wine/wine "$@"
    ;;
  wineserver)
    check_prefix
    wine32_ns_exec "$(session)" /usr/lib/wine/wineserver32 "$@"
    ;;
  exec)
    wine32_ns_exec "$(session)" "$@"
    ;;
  *)
    echo "usage: run.sh start [OWNER_PID] | stop | prefix | wine ARGS... | wineserver ARGS... | exec CMD..." >&2
    exit 2
    ;;
esac
