#!/usr/bin/env bash
# The main job: builds every flavour, runs the host tool's self-check, then makes a demo
# installer with zop sfx and runs it under wine64.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" host win32 win64
"$root/build/host/zop" --self-check
ls -l "$root/build/win32/zopsfx.exe" "$root/build/win64/zopsfx.exe"

# Demo: an installer made with `zop sfx` from a small payload and a script, run silently
# under wine64 (the x86_64 twin of the module: 32-bit programs cannot run on this machine).
echo "== demo installer"
demo="$root/build/demo"
rm -rf "$demo/payload" "$demo/ZopDemo-setup.exe"
mkdir -p "$demo/payload/DemoApp/docs"
printf 'Zopkit SFX demo application\r\n' > "$demo/payload/DemoApp/readme.txt"
printf 'Some documentation.\r\n' > "$demo/payload/DemoApp/docs/guide.txt"
cp "$root/build/win64/record_args.exe" "$demo/payload/DemoApp/setup.exe"
cat > "$demo/script.txt" <<'SCRIPT'
Title=Zopkit SFX demo
Text=This installs the <b>demo application</b>.</b>
License=Demo licence
{
You may use this demo application for anything.
}
Path=C:\ZopDemo
Overwrite=1
Setup=DemoApp\setup.exe --installed-by-demo
SCRIPT
"$root/build/host/zop" sfx --win64 -z "$demo/script.txt" -o "$demo/ZopDemo-setup.exe" "$demo/payload/DemoApp"
"$root/build/host/zop" l "$demo/ZopDemo-setup.exe"
export WINEPREFIX="$demo/wineprefix"
rm -rf "$WINEPREFIX/drive_c/ZopDemo"
set +e
xvfb-run -a "$root/scripts/wine.sh" "$demo/ZopDemo-setup.exe" /s
code=$?
set -e
for _ in $(seq 1 50); do [ -s "$WINEPREFIX/drive_c/ZopDemo/DemoApp/record_args.txt" ] && break; sleep 0.1; done
echo "exit code of the installer: $code"
echo "extracted to C:\\ZopDemo:"
(cd "$WINEPREFIX/drive_c/ZopDemo" && find . -type f | sort)
echo "Setup was started as:"
cat "$WINEPREFIX/drive_c/ZopDemo/DemoApp/record_args.txt"
ls -l "$root/build/win32/zopsfx.exe" | awk '{print "i686 module size: " $5 " bytes"}'
[ "$code" -eq 0 ]
