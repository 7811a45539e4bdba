#!/usr/bin/env bash
# The demo of the main job: builds an installer with `zop sfx` and its default module (the
# i686 one that ships), runs it under the emulated 32-bit wine through its licence and
# start dialogs (pressed by the dialog driver, as a user would), and shows what was
# installed, how Setup was started, the exit code and a screenshot of the start dialog.
# When the emulated 32-bit wine cannot be made on this machine, it says why and runs the
# x86_64 twin under wine64 instead.
# Usage: scripts/demo.sh   (after scripts/build.sh host win32 win64)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${ZOP_DEMO_MODE:-}" ]; then
  if bash "$root/scripts/wine32/tree.sh"; then
    export ZOP_DEMO_MODE=i686 ZOP_WINE32=1
  else
    echo "demo: the emulated 32-bit wine cannot be made here (reason above); falling back to" \
      "the x86_64 twin of the module under wine64" >&2
    export ZOP_DEMO_MODE=x86_64
  fi
fi
export ZOP_BIN="$root/build/host/zop"
source "$root/tests/wine/common.sh"

demo="$root/build/demo"
rm -rf "$demo"
mkdir -p "$demo/payload/DemoApp/docs" "$demo/shots"
printf 'Zopkit SFX demo application\r\n' > "$demo/payload/DemoApp/readme.txt"
printf 'Some documentation.\r\n' > "$demo/payload/DemoApp/docs/guide.txt"
cp "$win/record_args.exe" "$demo/payload/DemoApp/setup.exe"
cat > "$demo/script.txt" <<'SCRIPT'
Title=Zopkit SFX demo
Text
{
<h3>Zopkit SFX demo</h3>
This installs the <b>demo application</b> into the folder below.<br>
Its setup program then starts with <i>--installed-by-demo</i> and the installer's own arguments.
}
License=Demo licence
{
You may use this demo application for anything.
}
Path=C:\ZopDemo
Overwrite=1
Setup=DemoApp\setup.exe --installed-by-demo
SCRIPT
module=()
[ "$ZOP_DEMO_MODE" = x86_64 ] && module=(--win64)
echo "== zop sfx ${module[*]} -z script.txt -o ZopDemo-setup.exe DemoApp"
"$zop" sfx "${module[@]}" -z "$demo/script.txt" -o "$demo/ZopDemo-setup.exe" "$demo/payload/DemoApp" ||
  exit 1
"$zop" l "$demo/ZopDemo-setup.exe"
rm -rf "$drive_c/ZopDemo"
start_shot_watcher "$demo/shots"

echo "== running the installer ($ZOP_DEMO_MODE module) through its licence and start dialogs"
timeout 300 "$wine" "$win/zopdrive.exe" --timeout 120 --shots "$(winpath "$demo/shots")" \
  wait:@license shot:license press:@license:1 wait:@start shot:start press:@start:1 gone:@start \
  -- "$(winpath "$demo/ZopDemo-setup.exe")" --from-the-command-line 2>&1 | tr -d '\r' >"$demo/run.log"
sed 's/^/    /' "$demo/run.log"
code=$(sed -n 's/^EXIT //p' "$demo/run.log")
for _ in $(seq 1 100); do [ -s "$drive_c/ZopDemo/DemoApp/record_args.txt" ] && break; sleep 0.1; done
echo "exit code of the installer: ${code:-none}"
echo "installed in C:\\ZopDemo:"
(cd "$drive_c/ZopDemo" 2>/dev/null && find . -type f | sort | sed 's/^/    /')
echo "Setup was started as:"
sed 's/^/    /' "$drive_c/ZopDemo/DemoApp/record_args.txt" 2>/dev/null || echo "    (not started)"
echo "screenshot of the start dialog: $demo/shots/start.png"
echo "screenshot of the licence dialog: $demo/shots/license.png"
ls -l "$root/build/win32/zopsfx.exe" | awk '{print "i686 module size: " $5 " bytes"}'
[ "$code" = 0 ] && [ -s "$drive_c/ZopDemo/DemoApp/record_args.txt" ] && [ -s "$demo/shots/start.png" ]
