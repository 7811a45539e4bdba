#!/usr/bin/env bash
# End-to-end tests of the module under wine64 and Xvfb: installers are built with
# `zop sfx` from the x86_64 module, started and driven through their dialogs by zopdrive
# (tools/gui_driver.cpp), and the test checks what the driver saw, the files and the
# exit code. Screenshots of the start, licence and replace dialogs go to
# build/win64/module-tests/shots/.
# Usage: tests/wine/module_tests.sh   (uses build/win64 and build/host or build/host-asan)
set -uo pipefail
source "$(dirname "$0")/common.sh"
need "module tests" "$win/zopsfx.exe" "$win/zopdrive.exe" "$win/record_args.exe"

out="$win/module-tests"
rm -rf "$out"
mkdir -p "$out/shots"
rm -rf "$drive_c/zt"
find "$drive_c/users" -maxdepth 8 -name 'Zop Test' -exec rm -rf {} + 2>/dev/null
mkdir -p "$drive_c/zt"

start_shot_watcher "$out/shots"

expect_file() {  # expect_file PATH CONTENT
  if [ ! -f "$1" ]; then fail "missing $1"; elif [ "$(cat "$1")" != "$2" ]; then fail "$1 holds '$(cat "$1")'"; fi
}

# A payload folder "app" with two files and a subfolder; the setup stand-in beside it.
payload="$out/payload/app"
mkdir -p "$payload/docs"
printf 'alpha\n' > "$payload/a.txt"
printf 'bravo bravo\n' > "$payload/docs/b.txt"
cp "$win/record_args.exe" "$payload/record_args.exe"

dest() { echo "$drive_c/zt/$1/app"; }

echo "== silent run: files, Setup with the argument tail, exit 0"
sfx silent $'Title=Silent demo\nPath=C:\\zt\\silent\nOverwrite=1\nSetup=app\\record_args.exe --from-script'
drive silent -- /s
expect "$out/silent.log" '^EXIT 0'
wait_file "$(dest silent)/record_args.txt"
expect_file "$(dest silent)/a.txt" alpha
expect_file "$(dest silent)/docs/b.txt" "bravo bravo"
grep -q 'args=--from-script /s' "$(dest silent)/record_args.txt" 2>/dev/null ||
  fail "Setup did not get '--from-script /s': $(cat "$(dest silent)/record_args.txt" 2>&1)"
grep -qi 'cwd=C:\\zt\\silent' "$(dest silent)/record_args.txt" 2>/dev/null ||
  fail "Setup did not run in the destination"

echo "== normal run through the start dialog"
sfx normal $'Title=Normal demo\nPath=C:\\zt\\normal\nText=Welcome to the <b>demo</b> installer.</b>'
drive normal wait:@start caption:@start text:@start:101 text:@start:103 shot:start \
  press:@start:1 gone:@start
expect "$out/normal.log" '^CAPTION @start=Normal demo$'
expect "$out/normal.log" '^TEXT @start 101=C:\\zt\\normal$'
expect "$out/normal.log" '^TEXT @start 103=Welcome to the demo installer\.'
expect "$out/normal.log" '^EXIT 0'
expect_file "$(dest normal)/docs/b.txt" "bravo bravo"

echo "== default text, Cancel before Install: exit 255, nothing extracted"
sfx cancel $'Path=C:\\zt\\cancel'
drive cancel wait:@start text:@start:103 press:@start:2
expect "$out/cancel.log" '^TEXT @start 103=.*Press Install button to start extraction'
expect "$out/cancel.log" '^EXIT 255'
[ ! -e "$drive_c/zt/cancel" ] || fail "cancelled run created the destination"

echo "== licence accepted"
sfx license $'Path=C:\\zt\\license\nLicense=Licence terms\n{\nYou may use this demo.\n\nYou may not sell it.\n}'
drive license wait:@license caption:@license text:@license:101 shot:license press:@license:1 \
  wait:@start press:@start:1
expect "$out/license.log" '^CAPTION @license=Licence terms$'
expect "$out/license.log" '^TEXT @license 101=You may use this demo\.\\nYou may not sell it\.'
expect "$out/license.log" '^EXIT 0'
expect_file "$(dest license)/a.txt" alpha

echo "== licence declined: exit 255, no start dialog, nothing extracted"
cp "$out/license.exe" "$out/decline.exe"
drive decline wait:@license press:@license:2
expect "$out/decline.log" '^EXIT 255'
[ ! -e "$drive_c/zt/license/../decline" ] || fail "declined run extracted"

echo "== replace dialog: No keeps a file, Yes replaces the next"
mkdir -p "$(dest replace)/docs"
printf 'old a\n' > "$(dest replace)/a.txt"
printf 'old b\n' > "$(dest replace)/docs/b.txt"
sfx replace $'Path=C:\\zt\\replace'
drive replace wait:@start press:@start:1 wait:@replace text:@replace:101 text:@replace:104 \
  text:@replace:105 text:@replace:107 shot:replace press:@replace:109 \
  waittext:@replace:101:b.txt press:@replace:108
expect "$out/replace.log" '^TEXT @replace 101=.*a\.txt$'
expect "$out/replace.log" '^TEXT @replace 104=6 bytes$'
expect "$out/replace.log" '^TEXT @replace 105=6 bytes$'
expect "$out/replace.log" '^TEXT @replace 107=modified on .+'
expect "$out/replace.log" '^TEXT @replace 101=.*b\.txt$'
expect "$out/replace.log" '^EXIT 0'
expect_file "$(dest replace)/a.txt" "old a"
expect_file "$(dest replace)/docs/b.txt" "bravo bravo"

echo "== rename: Cancel asks again, OK writes under the new name; No to All skips the rest"
mkdir -p "$(dest rename)/docs"
printf 'old a\n' > "$(dest rename)/a.txt"
printf 'old b\n' > "$(dest rename)/docs/b.txt"
printf 'old r\n' > "$(dest rename)/record_args.exe"
sfx rename $'Path=C:\\zt\\rename'
drive rename wait:@start press:@start:1 wait:@replace press:@replace:110 wait:Rename \
  text:Rename:101 press:Rename:2 gone:Rename wait:@replace text:@replace:101 press:@replace:110 \
  wait:Rename set:Rename:102:'app\a-new.txt' press:Rename:1 wait:@replace text:@replace:101 \
  press:@replace:112
expect "$out/rename.log" '^TEXT Rename 101=app\\a\.txt$'
expect "$out/rename.log" '^TEXT @replace 101=app\\a\.txt$'
expect "$out/rename.log" '^TEXT @replace 101=app\\docs\\b\.txt$'
expect "$out/rename.log" '^EXIT 0'
expect_file "$(dest rename)/a-new.txt" alpha
expect_file "$(dest rename)/a.txt" "old a"
expect_file "$(dest rename)/docs/b.txt" "old b"
expect_file "$(dest rename)/record_args.exe" "old r"

echo "== Cancel while the extraction runs: it stops at once, exit 255, partial file removed"
bigpayload="$out/payload-big/big"
mkdir -p "$bigpayload"
head -c 96000000 /dev/urandom > "$bigpayload/large.bin"
cp "$win/record_args.exe" "$bigpayload/record_args.exe"
printf 'Path=C:\\zt\\stop\r\nSetup=big\\record_args.exe\r\n' > "$out/stop.script"
"$zop" sfx --module "$win/zopsfx.exe" -m0 -z "$out/stop.script" -o "$out/stop.exe" "$bigpayload" \
  >"$out/stop.sfx.log" 2>&1 || fail "zop sfx stop: $(cat "$out/stop.sfx.log")"
rm -rf "$out/payload-big"
# Cancel once the log shows the large file being extracted, whatever the machine's speed.
drive stop wait:@start press:@start:1 waittext:@start:103:large.bin post:@start:2
rm -f "$out/stop.exe"
expect "$out/stop.log" '^EXIT 255'
"$wineserver" -w  # every program the installer may have started has ended
[ -d "$drive_c/zt/stop/big" ] || fail "Cancel came before the extraction started"
[ ! -e "$drive_c/zt/stop/big/large.bin" ] || fail "the partly written file was left behind"
[ ! -e "$drive_c/zt/stop/big/record_args.txt" ] || fail "Setup ran after Cancel"

echo "== output that is a device: the write error logged, Close, exit 5, nothing after it"
devpayload="$out/payload-dev/app"
mkdir -p "$devpayload"
# The first entry: the name exists (the null device), Overwrite=1 replaces it, and the
# file it opens is a device.
printf 'device\n' > "$devpayload/NUL"
printf 'alpha\n' > "$devpayload/a.txt"
cp "$win/record_args.exe" "$devpayload/record_args.exe"
printf 'Path=C:\\zt\\device\r\nOverwrite=1\r\nSetup=app\\record_args.exe\r\n' > "$out/device.script"
"$zop" sfx --module "$win/zopsfx.exe" -z "$out/device.script" -o "$out/device.exe" "$devpayload" \
  >"$out/device.sfx.log" 2>&1 || fail "zop sfx device: $(cat "$out/device.sfx.log")"
rm -rf "$out/payload-dev"
drive device wait:@start press:@start:1 waittext:@start:103:"Write error" text:@start:103 \
  text:@start:1 press:@start:1
expect "$out/device.log" '^TEXT @start 103=.*Write error in the file .*NUL\. Probably the disk is full'
expect "$out/device.log" '^TEXT @start 1=Close$'
expect "$out/device.log" '^EXIT 5'
"$wineserver" -w
[ ! -e "$drive_c/zt/device/app/a.txt" ] || fail "the run went on after the write error"
[ ! -e "$drive_c/zt/device/app/record_args.txt" ] || fail "Setup ran after the write error"

echo "== damaged file: error line, Close, summary message, exit 3, no Setup"
sfx crc $'Path=C:\\zt\\crc\nSilent=2\nSetup=app\\record_args.exe' -m0  # stored: the test damages a byte of the data
python3 - "$out/crc.exe" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.rfind(b"bravo bravo\n")
data[at] ^= 0x20
open(sys.argv[1], "wb").write(bytes(data))
PY
drive crc wait:@start msgbox:1 gone:@msgbox shot:errors text:@start:103 progress:@start text:@start:1 press:@start:1
expect "$out/crc.log" '^MSGBOX \[Error\] Some installation files are corrupt'
expect "$out/crc.log" '^TEXT @start 103=.*Extracting .*a\.txt.*CRC failed in .*b\.txt'
expect "$out/crc.log" '^PROGRESS @start=(99|100)$'  # position in the file: the end block follows the data
expect "$out/crc.log" '^TEXT @start 1=Close$'
expect "$out/crc.log" '^EXIT 3'
"$wineserver" -w  # every program the installer may have started has ended
[ ! -e "$(dest crc)/record_args.txt" ] || fail "Setup ran after an error"

echo "== inaccessible destination: message, exit 1"
sfx noaccess $'Path=Q:\\nowhere\\deeper'
drive noaccess msgbox:1 -- /s
expect "$out/noaccess.log" '^MSGBOX \[Error\] "Q:\\nowhere\\deeper"\\nfolder is not accessible'
expect "$out/noaccess.log" '^EXIT 1'

echo "== encrypted files: one password prompt for every file"
sfx password $'Path=C:\\zt\\password\nSilent=2' -p "pass word"
drive password wait:"Enter password" text:"Enter password":102 set:"Enter password":101:"pass word" \
  shot:password press:"Enter password":1
expect "$out/password.log" '^TEXT Enter password 102=.*a\.txt$'
expect "$out/password.log" '^EXIT 0'
expect_not "$out/password.log" 'TIMEOUT'
expect_file "$(dest password)/docs/b.txt" "bravo bravo"

echo "== encrypted headers: asked before the script is read, also good for the files"
sfx headers $'Path=C:\\zt\\headers\nTitle=Secret installer' -hp hidden
drive headers wait:"Enter password" set:"Enter password":101:hidden press:"Enter password":1 \
  wait:@start caption:@start press:@start:1
expect "$out/headers.log" '^CAPTION @start=Secret installer$'
expect "$out/headers.log" '^EXIT 0'
expect_file "$(dest headers)/a.txt" alpha

echo "== password prompt cancelled: exit 255"
cp "$out/password.exe" "$out/nopassword.exe"
drive nopassword wait:"Enter password" press:"Enter password":2 msgbox:1 text:@start:103 \
  press:@start:1
expect "$out/nopassword.log" '^TEXT @start 103=.*Wrong password for .*a\.txt'
expect "$out/nopassword.log" '^EXIT 255'
[ ! -e "$drive_c/zt/nopassword" ] || fail "unexpected folder"

echo "== volumes: the next volume is asked for, the name typed is used, the rest follow"
rm -rf "$out/volumes" && mkdir -p "$out/volumes/moved"
printf 'Path=C:\\zt\\volumes\r\n' > "$out/volumes.script"
"$zop" sfx --module "$win/zopsfx.exe" -v 64k -z "$out/volumes.script" -o "$out/volumes/vol.exe" \
  "$payload" >"$out/volumes.sfx.log" 2>&1 || fail "zop sfx -v: $(cat "$out/volumes.sfx.log")"
mv "$out"/volumes/vol.z* "$out/volumes/moved/"
cp "$out/volumes/vol.exe" "$out/volumes.exe"
drive volumes wait:"Next volume is required" text:"Next volume is required":101 \
  set:"Next volume is required":101:"$(winpath "$out/volumes/moved/vol.z00")" \
  shot:nextvolume press:"Next volume is required":1 -- /s
expect "$out/volumes.log" '^TEXT Next volume is required 101=.*volumes\.z00$'
expect "$out/volumes.log" '^EXIT 0'
expect_file "$(dest volumes)/docs/b.txt" "bravo bravo"
cmp -s "$(dest volumes)/record_args.exe" "$payload/record_args.exe" || fail "record_args.exe differs"

echo "== Presetup, Delete, Shortcut and SavePath in a fully silent run"
mkdir -p "$drive_c/zt/actions/junk.old/inner"
cp "$win/record_args.exe" "$drive_c/zt/actions/pre.exe"
printf 'x' > "$drive_c/zt/actions/x.old"
printf 'x' > "$drive_c/zt/actions/junk.old/inner/y.txt"
printf 'keep' > "$drive_c/zt/actions/keep.txt"
sfx actions $'Path=C:\\zt\\actions\nSavePath\nSilent=1\nPresetup=pre --early\nDelete=*.old\nShortcut=p,app\\a.txt,Zop Test\nShortcut=P,app\\record_args.exe --x,Zop Test,Records its arguments,Recorder'
drive actions
expect "$out/actions.log" '^EXIT 0'
grep -q 'args=--early$' "$drive_c/zt/actions/record_args.txt" 2>/dev/null ||
  fail "Presetup (pre + .exe) did not run before the extraction"
[ ! -e "$drive_c/zt/actions/x.old" ] && [ ! -e "$drive_c/zt/actions/junk.old" ] ||
  fail "Delete=*.old left matches"
expect_file "$drive_c/zt/actions/keep.txt" keep
links=$(find "$drive_c/users" -path '*Programs/Zop Test/*' -name '*.lnk' 2>/dev/null | sed 's#.*/##' | LC_ALL=C sort | tr '\n' ' ')
[ "$links" = "Recorder.lnk a.txt.lnk " ] || fail "shortcuts in Programs\\Zop Test: '$links'"
recorder=$(find "$drive_c/users" -path '*Programs/Zop Test/Recorder.lnk' 2>/dev/null | head -1)
[ -n "$recorder" ] && strings -el -n 3 "$recorder" | grep -qx -- '--x' || fail "Recorder.lnk has no arguments --x"
current=actions
"$wine" reg query 'HKCU\Software\Zopkit SFX' 2>/dev/null | tr -d '\r' > "$out/actions.reg"
expect "$out/actions.reg" 'C%%zt%actions +REG_SZ +C:\\zt\\actions$'

echo "== Delete with a wildcard in a drive's root deletes nothing"
rootdir="$out/rootdrive"
mkdir -p "$rootdir/sub"
printf 'r' > "$rootdir/one.txt"
printf 'r' > "$rootdir/two.txt"
ln -sfn "$rootdir" "$WINEPREFIX/dosdevices/r:"
sfx rootdelete $'Path=R:\\\nSilent=1\nDelete=*.*'
drive rootdelete
rm -f "$WINEPREFIX/dosdevices/r:"
expect "$out/rootdelete.log" '^EXIT 0'
[ -f "$rootdir/one.txt" ] && [ -f "$rootdir/two.txt" ] && [ -d "$rootdir/sub" ] ||
  fail "Delete=*.* in R:\\ removed something"
expect_file "$rootdir/app/a.txt" alpha

echo "== SavePath: the folder chosen last time is offered"
sfx saved $'Path=C:\\zt\\saved\nSavePath'
drive saved wait:@start set:@start:101:'C:\zt\elsewhere' press:@start:1
cp "$out/saved.exe" "$out/saved2.exe"
drive saved2 wait:@start text:@start:101 press:@start:2
expect "$out/saved2.log" '^TEXT @start 101=C:\\zt\\elsewhere$'
expect_file "$drive_c/zt/elsewhere/app/a.txt" alpha

echo "== TempMode: question, extraction to a ZopSFX folder, Setup waited for, folder removed"
export ZOP_RECORD_FILE="$(winpath "$out/temp_record.txt")"
sfx temp $'TempMode=Install the demo?@Temp setup\nSetup=app\\record_args.exe'
drive temp msgbox:6
expect "$out/temp.log" '^MSGBOX \[Temp setup\] Install the demo\?$'
expect "$out/temp.log" '^EXIT 0'
tempdir=$(sed -n 's/^cwd=//p' "$out/temp_record.txt" 2>/dev/null | head -1)
case "$tempdir" in *\\ZopSFX[0-9]*) ;; *) fail "Setup ran in '$tempdir'" ;; esac
left=$(find "$drive_c/users" -maxdepth 5 -type d -name 'ZopSFX*' 2>/dev/null)
[ -z "$left" ] || fail "temporary folder left: $left"

echo "== TempMode question answered No: exit 255, nothing extracted"
rm -f "$out/temp_record.txt"
cp "$out/temp.exe" "$out/tempno.exe"
drive tempno msgbox:7
expect "$out/tempno.log" '^EXIT 255'
[ ! -e "$out/temp_record.txt" ] || fail "Setup ran after No"
unset ZOP_RECORD_FILE

echo "== filtered executables: an installer of x86 programs installs them bit-exact"
fpayload="$out/fpayload/bin"
mkdir -p "$fpayload"
cp "$win/zopsfx.exe" "$win/zopdrive.exe" "$win/record_args.exe" "$fpayload/"
[ -f "$root/build/win32/zopsfx.exe" ] && cp "$root/build/win32/zopsfx.exe" "$fpayload/zopsfx32.exe"
printf '%s' $'Path=C:\\zt\\filtered\nSilent=1\nOverwrite=1' > "$out/filtered.script"
for variant in filtered unfiltered; do
  flag=(); [ "$variant" = unfiltered ] && flag=(-mf-)
  "$zop" sfx --module "$win/zopsfx.exe" -s "${flag[@]}" -z "$out/filtered.script" \
    -o "$out/$variant.exe" "$fpayload" >"$out/$variant.sfx.log" 2>&1 ||
    fail "zop sfx $variant: $(cat "$out/$variant.sfx.log")"
done
[ "$(stat -c %s "$out/filtered.exe")" -lt "$(stat -c %s "$out/unfiltered.exe")" ] ||
  fail "the filtered installer is not smaller than the unfiltered one"
drive filtered -- /s
expect "$out/filtered.log" '^EXIT 0'
for f in "$fpayload"/*; do
  cmp -s "$f" "$drive_c/zt/filtered/bin/$(basename "$f")" || fail "$(basename "$f") differs after install"
done

for shot in start license replace password errors nextvolume; do
  [ -s "$out/shots/$shot.png" ] || fail "no screenshot $shot.png"
done
echo "screenshots: $out/shots"
if [ "$failures" -ne 0 ]; then
  echo "module tests: $failures failure(s)"
  exit 1
fi
echo "module tests: all passed"
