#!/usr/bin/env bash
# Tests of the emulated 32-bit wine itself (scripts/wine32), with an i686 probe program
# built here, before any module test relies on it:
# - a console program's stdout, stderr, arguments, folder and exit code come through the
#   wine wrapper;
# - a program stopped by timeout ends, and a crash ends the run instead of waiting in a
#   crash dialog;
# - a window shows on the display and takes keys sent with the tree's xdotool;
# - a session ends with stop, and on its own when its owner has ended.
# Usage: tests/wine/wine32_tests.sh   (needs i686-w64-mingw32-gcc; the first run on a
# machine makes the i386 tree, some minutes)
set -uo pipefail
export ZOP_WINE32=1
source "$(dirname "$0")/common.sh"
run32="$root/scripts/wine32/run.sh"

out="$win/wine32-tests"
rm -rf "$out"
mkdir -p "$out/folder"
cat > "$out/probe.c" <<'EOF'
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv) {
    if (argc < 2) return 100;
    if (!strcmp(argv[1], "echo")) {           /* echo CODE ARGS...: args out, code back */
        for (int i = 3; i < argc; i++) printf("[%s]", argv[i]);
        printf("\n");
        fprintf(stderr, "code %s\n", argv[2]);
        return atoi(argv[2]);
    }
    if (!strcmp(argv[1], "cwd")) {
        char dir[MAX_PATH];
        GetCurrentDirectoryA(sizeof dir, dir);
        printf("%s\n", dir);
        return 0;
    }
    if (!strcmp(argv[1], "sleep")) Sleep(INFINITE);
    if (!strcmp(argv[1], "crash")) *(volatile int *)(INT_PTR)(argc - 2) = 1;   /* NULL */
    if (!strcmp(argv[1], "box")) return MessageBoxA(NULL, "probe", "probe", MB_OKCANCEL);
    return 101;
}
EOF
i686-w64-mingw32-gcc -O2 -o "$out/probe.exe" "$out/probe.c" >"$out/cc.log" 2>&1 ||
  { echo "cannot build the probe: $(head -3 "$out/cc.log")" >&2; exit 2; }
probe="$out/probe.exe"

echo "== console: arguments, streams and exit codes"
while IFS='|' read -r code args want; do   # CODE|ARGS (;-separated)|STDOUT
  current="echo $code"
  IFS=';' read -r -a argv <<< "$args"
  "$wine" "$probe" echo "$code" "${argv[@]}" >"$out/echo.out" 2>"$out/echo.err"
  status=$?
  [ "$status" = "$code" ] || fail "exit code $status"
  [ "$(tr -d '\r' < "$out/echo.out")" = "$want" ] || fail "stdout: $(cat "$out/echo.out")"
  grep -q "^code $code" "$out/echo.err" || fail "stderr: $(cat "$out/echo.err")"
done <<'TABLE'
0||
7|two words;x|[two words][x]
255|a\b;c"d;|[a\b][c"d]
TABLE

current="folder"
(cd "$out/folder" && "$wine" "$probe" cwd) 2>/dev/null | tr -d '\r' > "$out/cwd.out"
[ "$(cat "$out/cwd.out")" = "$(winpath "$out/folder")" ] || fail "ran in $(cat "$out/cwd.out")"

echo "== a program stopped by timeout ends; a crash ends the run"
current="timeout"
timeout 20 "$wine" "$probe" sleep >/dev/null 2>&1
[ $? = 124 ] || fail "the sleeping probe was not stopped by timeout"
left=""
for _ in $(seq 20); do
  left=""
  for f in /proc/[0-9]*/cmdline; do
    [[ "$(tr '\0' ' ' 2>/dev/null < "$f")" == *"probe.exe sleep"* ]] && left="$f"
  done
  [ -z "$left" ] && break
  sleep 0.5
done
[ -z "$left" ] || fail "the probe still runs after timeout ($left)"

current="crash"
timeout 120 "$wine" "$probe" crash >/dev/null 2>"$out/crash.err"
status=$?
case "$status" in 0|124) fail "a crash ended with $status" ;; esac

echo "== a window on the display, answered with a key"
current="window"
timeout 120 "$wine" "$probe" box >/dev/null 2>&1 &
box=$!
if timeout 120 "$run32" exec /usr/bin/xdotool search --sync --onlyvisible --classname probe.exe \
    >/dev/null 2>&1; then
  import -window root "$out/box.png" 2>/dev/null
  "$run32" exec /usr/bin/xdotool key Return
  wait "$box"
  status=$?
  [ "$status" = 1 ] || fail "the box returned $status, not IDOK"
else
  fail "no probe window showed"
  kill "$box" 2>/dev/null
fi
"$wineserver" -w

echo "== sessions end"
read -r init _ < "$ZOP_WINE32_SESSION/init.pid"
current="owner ends"
sleep 2 &
owner=$!
other=$(env -u WINEPREFIX "$run32" start "$owner") || fail "no second session"
read -r other_init _ < "$other/init.pid"
wait "$owner"
for _ in $(seq 50); do [ -d "/proc/$other_init" ] || break; sleep 0.1; done
[ ! -d "/proc/$other_init" ] || fail "the session outlived its owner"
[ ! -e "$other" ] || fail "the session's folder $other stayed"

current="stop"
("$wine" "$probe" sleep >/dev/null 2>&1 || true) 2>/dev/null &   # (quiet about the kill)
sleeper=$!
"$run32" stop
wait "$sleeper" 2>/dev/null
[ ! -d "/proc/$init" ] || fail "the session's init runs after stop"
[ ! -e "$ZOP_WINE32_SESSION" ] || fail "stop left $ZOP_WINE32_SESSION"

if [ "$failures" -ne 0 ]; then
  echo "wine32 tests: $failures failure(s)"
  exit 1
fi
echo "wine32 tests: all passed"
