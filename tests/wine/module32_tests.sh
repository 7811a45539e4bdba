#!/usr/bin/env bash
# End-to-end tests of the shipped i686 module under the emulated 32-bit wine: installers
# built with `zop sfx` from build/win32/zopsfx.exe (the module that ships), run silently
# and through their dialogs, driven by the i686 zopdrive. Every installed file is compared
# byte for byte with its source; a crash (any exit code but the expected one) or a missing
# file fails. Covers LZ, PPM, filtered, encrypted (with the password dialog), solid and
# multi-volume archives. Screenshots go to build/win32/module32-tests/shots/.
# Usage: ZOP_WINE32=1 tests/wine/module32_tests.sh   (tests/wine/run.sh sets it)
set -uo pipefail
export ZOP_WINE32=1
source "$(dirname "$0")/common.sh"
need "32-bit module tests" "$win/zopsfx.exe" "$win/zopdrive.exe" "$win/record_args.exe"

out="$win/module32-tests"
rm -rf "$out"
mkdir -p "$out/shots"
rm -rf "$drive_c/z32"
mkdir -p "$drive_c/z32"
start_shot_watcher "$out/shots"

# The payload: text, incompressible and empty files, i686 programs (x86 filter), a name
# outside ASCII, a subfolder, and the setup stand-in.
payload="$out/payload/app"
mkdir -p "$payload/docs" "$payload/bin"
for i in $(seq 1 400); do echo "line $i of the readme: the quick brown fox jumps over the lazy dog"; done \
  > "$payload/docs/readme.txt"
head -c 300000 /dev/urandom > "$payload/random.bin"
: > "$payload/empty.txt"
printf 'Grüße\n' > "$payload/docs/Grüße.txt"
cp "$win/zopsfx.exe" "$win/zopdrive.exe" "$payload/bin/"
cp "$win/record_args.exe" "$payload/record_args.exe"

# installed NAME: the installed tree equals the payload, byte for byte, and Setup ran.
installed() {
  local dest="$drive_c/z32/$1/app"
  for _ in $(seq 1 100); do [ -s "$dest/record_args.txt" ] && break; sleep 0.1; done
  if [ ! -d "$dest" ]; then
    fail "nothing installed in C:\\z32\\$1"
    return
  fi
  diff -r -x record_args.txt "$payload" "$dest" >"$out/$1.diff" 2>&1 ||
    fail "installed tree differs: $(head -5 "$out/$1.diff" | tr '\n' ' ')"
  [ -s "$dest/record_args.txt" ] || fail "Setup did not run"
}

echo "== silent run, LZ: bit-exact, Setup with the argument tail"
sfx silent $'Path=C:\\z32\\silent\nSilent=1\nSetup=app\\record_args.exe --from-script' -c lz
drive silent -- /s
expect "$out/silent.log" '^EXIT 0$'
installed silent
grep -q 'args=--from-script /s' "$drive_c/z32/silent/app/record_args.txt" 2>/dev/null ||
  fail "Setup did not get '--from-script /s'"

echo "== through the start dialog"
sfx dialog $'Title=Zop 32-bit test\nPath=C:\\z32\\dialog\nText=Installs the <b>test</b> files.\nSetup=app\\record_args.exe'
drive dialog wait:@start caption:@start text:@start:101 shot:start32 press:@start:1 gone:@start
expect "$out/dialog.log" '^CAPTION @start=Zop 32-bit test$'
expect "$out/dialog.log" '^TEXT @start 101=C:\\z32\\dialog$'
expect "$out/dialog.log" '^EXIT 0$'
installed dialog
[ -s "$out/shots/start32.png" ] || fail "no screenshot of the start dialog"

echo "== replace dialog: an empty file's size reads 0 bytes"
mkdir -p "$drive_c/z32/replace/app"
: > "$drive_c/z32/replace/app/empty.txt"
sfx replace $'Path=C:\\z32\\replace\nSetup=app\\record_args.exe'
drive replace wait:@start press:@start:1 wait:@replace text:@replace:101 text:@replace:104 \
  text:@replace:105 shot:replace32 press:@replace:108
expect "$out/replace.log" '^TEXT @replace 101=.*empty\.txt$'
expect "$out/replace.log" '^TEXT @replace 104=0 bytes$'
expect "$out/replace.log" '^TEXT @replace 105=0 bytes$'
expect "$out/replace.log" '^EXIT 0$'
installed replace

echo "== PPM, solid"
sfx ppm $'Path=C:\\z32\\ppm\nSilent=1\nSetup=app\\record_args.exe' -c ppm -s
drive ppm -- /s
expect "$out/ppm.log" '^EXIT 0$'
installed ppm

echo "== the default coding (best level, solid, automatic) with the x86 filter"
# A manual of 1.5 MB of prose joins the payload for this step: its stretches go to PPM and
# the programs to LZ, so the installer switches coders; it must be smaller than an LZ one.
# A message catalog joins it too: delta over its tables, whose records go into the block of
# whichever coder wins for it.
python3 -c '
import random, struct, sys
rng = random.Random(8)
words = [w for w in open("/usr/share/common-licenses/GPL-3").read().split() if w.isalpha()]
n, hsize = 6000, 8001
strings = [" ".join(rng.choice(words) for _ in range(rng.randint(2, 8))).encode() for _ in range(2 * n)]
at = 28 + 16 * n + 4 * hsize
tables, body = [b"", b""], b""
for k in (0, 1):
    for s in strings[k::2]:
        tables[k] += struct.pack("<II", len(s), at + len(body))
        body += s + b"\0"
head = struct.pack("<7I", 0x950412de, 0, n, 28, 28 + 8 * n, hsize, 28 + 16 * n)
hashes = b"".join(struct.pack("<I", rng.randint(0, n)) for _ in range(hsize))
open(sys.argv[1], "wb").write(head + tables[0] + tables[1] + hashes + body)
' "$payload/docs/app.mo"
python3 -c '
import random, sys
rng = random.Random(7)
words = [w for w in open("/usr/share/common-licenses/GPL-3").read().split() if w.isalpha()]
out, size = [], 0
while size < 1500000:
    line = " ".join(rng.choice(words) for _ in range(rng.randint(6, 14))) + ".\n"
    out.append(line)
    size += len(line)
open(sys.argv[1], "w").write("".join(out))
' "$payload/docs/manual.txt"
sfx filtered $'Path=C:\\z32\\filtered\nSilent=1\nSetup=app\\record_args.exe'
sfx unfiltered $'Path=C:\\z32\\unfiltered\nSilent=1' -mf-
sfx lzonly $'Path=C:\\z32\\lzonly\nSilent=1' -c lz
installer_size() { stat -c %s "$out/$1.exe"; }
[ "$(installer_size filtered)" -lt "$(installer_size unfiltered)" ] ||
  fail "the filtered installer is not smaller than the unfiltered one"
[ "$(installer_size filtered)" -lt "$(installer_size lzonly)" ] ||
  fail "automatic coding is not smaller than LZ: $(installer_size filtered) >= $(installer_size lzonly)"
drive filtered -- /s
expect "$out/filtered.log" '^EXIT 0$'
installed filtered
rm "$payload/docs/manual.txt" "$payload/docs/app.mo"

echo "== encrypted files: the password dialog"
sfx password $'Path=C:\\z32\\password\nSilent=2\nSetup=app\\record_args.exe' -p "pass word"
drive password wait:"Enter password" set:"Enter password":101:"pass word" shot:password32 \
  press:"Enter password":1
expect "$out/password.log" '^EXIT 0$'
installed password

echo "== volumes: the installer and the volumes beside it"
rm -rf "$out/volumes" && mkdir -p "$out/volumes"
sfx volumes $'Path=C:\\z32\\volumes\r\nSilent=1\r\nSetup=app\\record_args.exe\r\n' -v 128k
ls "$out"/volumes.z00 >/dev/null 2>&1 || fail "no second volume was made"
drive volumes -- /s
expect "$out/volumes.log" '^EXIT 0$'
installed volumes

if [ "$failures" -ne 0 ]; then
  echo "32-bit module tests: $failures failure(s)"
  exit 1
fi
echo "32-bit module tests: all passed (screenshots: $out/shots)"
