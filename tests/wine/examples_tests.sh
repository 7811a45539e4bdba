#!/usr/bin/env bash
# The example installer projects of examples/ end to end under wine64 and Xvfb: each is
# copied, given the build's stand-in programs with the commands of its README, built with
# the build command of its README (with the module of the run: --win64 --module), run and
# driven through its dialogs by zopdrive, and the test checks what it installed and what
# it started. The translated example's message table is also checked against the
# module's current template, so that a change of the module's texts shows up here.
# Screenshots go to OUT/shots/.
# Usage: tests/wine/examples_tests.sh   (uses build/win64 and build/host or build/host-asan;
#        ZOP_EXAMPLES_OUT names the work folder, default build/win64/examples-tests)
set -uo pipefail
source "$(dirname "$0")/common.sh"
need "examples tests" "$win/zopsfx.exe" "$win/zopdrive.exe" "$win/record_args.exe" "$win/res_check.exe"

out="${ZOP_EXAMPLES_OUT:-$win/examples-tests}"
rm -rf "$out"
mkdir -p "$out/shots"
start_shot_watcher "$out/shots"

# The wine user's profile (common.sh made its desktop a folder of the prefix).
profile=$(find "$drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
[ -n "$profile" ] || { echo "examples tests: no user profile in $drive_c/users" >&2; exit 2; }
programs="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
program_files="$drive_c/Program Files"

expect_file() {  # expect_file PATH CONTENT-FILE: PATH holds the same bytes
  if [ ! -f "$1" ]; then fail "missing $1"; elif ! cmp -s "$1" "$2"; then fail "$1 differs from $2"; fi
}
# records FILE COUNT: waits until record_args.txt FILE holds COUNT records (programs the
# installer started may still run when it has ended); prints how many it holds.
records() {
  local n=0
  for _ in $(seq 1 100); do
    n=$(grep -c '^cmdline=' "$1" 2>/dev/null)
    [ "${n:-0}" -ge "$2" ] && break
    sleep 0.1
  done
  "$wineserver" -w 2>/dev/null  # and nothing else is still running
  n=$(grep -c '^cmdline=' "$1" 2>/dev/null)
  echo "${n:-0}"
}
# record FILE N KEY: the value of KEY (cmdline, args, cwd) in the Nth record of FILE.
record() { sed -n "s/^$3=//p" "$1" 2>/dev/null | tr -d '\r' | sed -n "$2p"; }

# The module of this run: the x86_64 twin (--win64), or with ZOP_WINE32=1 the i686 module.
bits=(--win64)
[ "${ZOP_WINE32:-}" = 1 ] && bits=()
# build NAME: copies examples/NAME to $out/NAME, runs the README's "cp ../../build/win64/..."
# lines there (the stand-ins) and then its "zop sfx" line with the x86_64 module.
build() {
  local name=$1 dir="$out/$1" line
  current="build $name"
  cp -r "$root/examples/$name" "$dir"
  while IFS= read -r line; do
    (cd "$dir" && eval "${line//..\/..\/build\/win64/\"\$win\"}") || fail "README: $line"
  done < <(sed -n 's/^    \(cp \.\.\/\.\.\/build\/win64\/.*\)$/\1/p' "$dir/README.md")
  line=$(sed -n 's/^    zop sfx \(.*\)$/\1/p' "$dir/README.md" | head -1)
  [ -n "$line" ] || { fail "no 'zop sfx' build line in examples/$name/README.md"; return; }
  echo "    zop sfx $line"
  (cd "$dir" && eval "\"\$zop\" sfx \${bits[@]} --module \"\$win/zopsfx.exe\" $line") \
    >"$dir.sfx.log" 2>"$dir.sfx.err" || fail "zop sfx: $(cat "$dir.sfx.log" "$dir.sfx.err")"
  # An example's script and options give no warning.
  [ ! -s "$dir.sfx.err" ] || fail "zop sfx warned: $(cat "$dir.sfx.err")"
}
# drive NAME EXE [ACTIONS...] [-- ARGS...]: runs EXE under the driver; its output, in
# UTF-8 (the German texts come in the module's code page), goes to $out/NAME.log.
drive_charset=windows-1252
drive() {
  current=$1
  run_driver "$out/$1.log" "${@:2}"
}
# lnk_has LNK TEXT: the shortcut file holds TEXT (narrow or UTF-16).
lnk_has() {
  { strings -a -n 3 "$1"; strings -a -el -n 3 "$1"; } 2>/dev/null | grep -iF -- "$2" >/dev/null ||
    fail "$(basename "$1") does not hold '$2'"
}

echo "== silent updater: a first installation, then an update over it"
build silent-updater
upd="$out/silent-updater"
notes="$profile/AppData/Local/Example Notes"
rm -rf "$notes"
drive updater-first "$upd/notes-update.exe" -- --channel=beta
expect "$out/updater-first.log" '^EXIT 0$'
for f in readme.txt changes.txt tools/tools.txt tools/stop.exe tools/migrate.exe; do
  expect_file "$notes/$f" "$upd/payload/$f"
done
rec="$notes/tools/record_args.txt"
n=$(records "$rec" 1)
# First installation: stop.exe was not there before the extraction, so Presetup ran nothing.
[ "$n" = 1 ] || fail "the first installation started $n programs, expected only Setup"
case "$(record "$rec" 1 cmdline)" in *migrate.exe*) ;; *) fail "Setup ran '$(record "$rec" 1 cmdline)'" ;; esac
[ "$(record "$rec" 1 args)" = "--after-update --channel=beta" ] ||
  fail "Setup's arguments: '$(record "$rec" 1 args)'"
[ "$(record "$rec" 1 cwd)" = 'C:\users\'"$(basename "$profile")"'\AppData\Local\Example Notes' ] ||
  fail "Setup's working folder: '$(record "$rec" 1 cwd)'"

current=updater-update
printf 'notes 2.0, changed by the user\n' > "$notes/readme.txt"
mkdir -p "$notes/cache"
printf 'stale' > "$notes/cache/page1.tmp"
printf 'stale' > "$notes/cache/page2.tmp"
printf 'kept' > "$notes/cache/index.dat"
rm -f "$rec"
drive updater-update "$upd/notes-update.exe" -- --channel=beta
expect "$out/updater-update.log" '^EXIT 0$'
expect_not "$out/updater-update.log" '^(MSGBOX|TIMEOUT)'
expect_file "$notes/readme.txt" "$upd/payload/readme.txt"
[ ! -e "$notes/cache/page1.tmp" ] && [ ! -e "$notes/cache/page2.tmp" ] || fail "Delete=cache\\*.tmp left files"
[ "$(cat "$notes/cache/index.dat" 2>/dev/null)" = kept ] || fail "Delete removed cache\\index.dat"
n=$(records "$rec" 2)
[ "$n" = 2 ] || fail "the update started $n programs, expected Presetup and Setup"
case "$(record "$rec" 1 cmdline)" in *stop.exe*) ;; *) fail "first program: '$(record "$rec" 1 cmdline)'" ;; esac
[ "$(record "$rec" 1 args)" = "--before-update --channel=beta" ] ||
  fail "Presetup's arguments: '$(record "$rec" 1 args)'"
case "$(record "$rec" 2 cmdline)" in *migrate.exe*) ;; *) fail "second program: '$(record "$rec" 2 cmdline)'" ;; esac
[ "$(record "$rec" 2 args)" = "--after-update --channel=beta" ] ||
  fail "Setup's arguments: '$(record "$rec" 2 args)'"
rm -rf "$notes"

echo "== classic installer: licence, formatted text, chosen folder, shortcuts, Setup, resources"
build classic-installer
cls="$out/classic-installer"
current=classic-resources
timeout 120 "$wine" "$win/res_check.exe" "$(winpath "$cls/viewer-setup.exe")" 2>&1 | tr -d '\r' >"$out/classic.res"
sed 's/^/    /' "$out/classic.res"
expect "$out/classic.res" '^icon-images	2$'
for size in 32 16; do expect "$out/classic.res" "^icon	${size}x${size} loads$"; done
expect "$out/classic.res" '^manifest-level	requireAdministrator$'
expect "$out/classic.res" '^fixed	1\.4\.0\.0 '
expect "$out/classic.res" '^FileVersion	1\.4\.0\.0$'
expect "$out/classic.res" '^ProductVersion	1\.4$'
expect "$out/classic.res" '^ProductName	Example Viewer$'
expect "$out/classic.res" '^CompanyName	Example Ltd$'
expect "$out/classic.res" '^FileDescription	Example Viewer Setup$'
expect "$out/classic.res" '^LegalCopyright	\(c\) 2026 Example Ltd$'
expect "$out/classic.res" '^checksum	valid$'

viewer="$drive_c/ex/Example Viewer"
rm -rf "$drive_c/ex" "$program_files/Example Viewer" "$programs/Example Viewer" \
  "$profile/Desktop/Example Viewer.lnk"
"$wine" reg delete 'HKCU\Software\Zopkit SFX' /v 'C%%Program Files%Example Viewer' /f >/dev/null 2>&1
drive classic-install "$cls/viewer-setup.exe" wait:@license caption:@license text:@license:101 \
  shot:classic_license press:@license:1 wait:@start caption:@start text:@start:101 \
  text:@start:110 shot:classic_start set:@start:101:'C:\ex\Example Viewer' press:@start:1 gone:@start
log="$out/classic-install.log"
expect "$log" '^CAPTION @license=Example Viewer licence agreement$'
expect "$log" '^TEXT @license 101=EXAMPLE VIEWER LICENCE AGREEMENT\\n.*You may install and use Example Viewer on any number of computers\..*without warranty of any kind\.'
expect "$log" '^CAPTION @start=Example Viewer 1\.4 Setup$'
expect "$log" '^TEXT @start 101=C:\\Program Files\\Example Viewer$'
expect "$log" '^TEXT @start 110=Example Viewer 1\.4\\n\\nThis installs Example Viewer, a small program that shows documents\.\\n\\nKeep the folder shown below .*Browse\. ?\\nPress Install to copy'
expect "$log" '^EXIT 0$'
for f in viewer.exe viewer.ini docs/readme.txt docs/sample.txt; do expect_file "$viewer/$f" "$cls/payload/$f"; done
[ ! -e "$program_files/Example Viewer" ] || fail "files went to Program Files, not to the folder chosen"
rec="$viewer/record_args.txt"
n=$(records "$rec" 1)
[ "$n" = 1 ] || fail "Setup ran $n times"
[ "$(record "$rec" 1 args)" = "--first-run" ] || fail "Setup's arguments: '$(record "$rec" 1 args)'"
[ "$(record "$rec" 1 cwd)" = 'C:\ex\Example Viewer' ] || fail "Setup's working folder: '$(record "$rec" 1 cwd)'"
links=$(find "$programs/Example Viewer" -name '*.lnk' -printf '%f\n' 2>/dev/null | LC_ALL=C sort | tr '\n' ' ')
[ "$links" = "Example Viewer.lnk Read Me.lnk " ] || fail "shortcuts in Programs\\Example Viewer: '$links'"
[ -f "$profile/Desktop/Example Viewer.lnk" ] || fail "no shortcut on the desktop"
for lnk in "$programs/Example Viewer/Example Viewer.lnk" "$profile/Desktop/Example Viewer.lnk"; do
  [ -f "$lnk" ] || continue
  lnk_has "$lnk" 'ex\Example Viewer\viewer.exe'
  lnk_has "$lnk" 'Shows example documents'
done
[ -f "$programs/Example Viewer/Read Me.lnk" ] && lnk_has "$programs/Example Viewer/Read Me.lnk" 'docs\readme.txt'
current=classic-install
"$wine" reg query 'HKCU\Software\Zopkit SFX' 2>/dev/null | tr -d '\r' > "$out/classic.reg"
expect "$out/classic.reg" 'C%%Program Files%Example Viewer +REG_SZ +C:\\ex\\Example Viewer$'

echo "== classic installer again: SavePath offers the folder chosen last time"
drive classic-again "$cls/viewer-setup.exe" wait:@license press:@license:1 wait:@start \
  text:@start:101 press:@start:2
expect "$out/classic-again.log" '^TEXT @start 101=C:\\ex\\Example Viewer$'
expect "$out/classic-again.log" '^EXIT 255$'
rm -rf "$drive_c/ex" "$programs/Example Viewer" "$profile/Desktop/Example Viewer.lnk"
"$wine" reg delete 'HKCU\Software\Zopkit SFX' /v 'C%%Program Files%Example Viewer' /f >/dev/null 2>&1

echo "== translated installer: table against the module's template, texts, scale, messages"
build translated-installer
trd="$out/translated-installer"
current=translated-table
"$zop" sfx --module "$win/zopsfx.exe" --lang-template "$out/template.txt" || fail "no template"
python3 - "$out/template.txt" "$trd/de.txt" <<'PY' || fail "de.txt does not match the module's template"
import re, sys
def entries(path):
    text = open(path, encoding="cp1252", newline="").read()
    return dict(re.findall(r'^([0-9a-f]{8})="(.*)"\r?$', text, re.M))
template, table = entries(sys.argv[1]), entries(sys.argv[2])
stale = sorted(set(table) - set(template))
missing = sorted(set(template) - set(table))
for i in stale: print("    de.txt: id %s is not in the template (a text of the module changed?)" % i)
for i in missing: print("    de.txt: no translation of %s=\"%s\"" % (i, template[i]))
sys.exit(1 if stale or missing else 0)
PY
"$zop" l "$trd/rechner-setup.exe" > "$out/translated.list" 2>&1
expect "$out/translated.list" "^Message table: $(grep -c '^[0-9a-f]\{8\}=' "$trd/de.txt") entries$"
# The same installer without the table, for the sizes.
cp -r "$root/examples/translated-installer" "$out/translated-plain"
(cd "$out/translated-plain" && "$zop" sfx "${bits[@]}" --module "$win/zopsfx.exe" -z script.txt \
  -o plain.exe payload/* >/dev/null 2>&1) || fail "zop sfx without --lang"
dest="$program_files/Beispiel-Rechner"
rm -rf "$dest" "$programs/Beispiel-Rechner"
drive translated-plain "$out/translated-plain/plain.exe" wait:@start size:@start size:@start:1 \
  press:@start:2
drive translated-install "$trd/rechner-setup.exe" wait:@start caption:@start text:@start:1 \
  text:@start:2 text:@start:102 text:@start:101 text:@start:110 size:@start size:@start:1 \
  layout:@start shot:translated_start press:@start:1 gone:@start
log="$out/translated-install.log"
expect "$log" '^CAPTION @start=Beispiel-Rechner 2\.0 Installation$'
expect "$log" '^TEXT @start 1=Installieren$'
expect "$log" '^TEXT @start 2=Abbrechen$'
expect "$log" '^TEXT @start 102=Durch&suchen\.\.\.$'
expect "$log" '^TEXT @start 101=C:\\Program Files\\Beispiel-Rechner$'
expect "$log" '^TEXT @start 110=Beispiel-Rechner 2\.0\\n\\nDieses Programm installiert den Beispiel-Rechner auf Ihrem Computer\.\\n\\nWählen Sie den Zielordner und klicken Sie auf Installieren\.$'
expect "$log" '^LAYOUT @start=ltr$'
expect "$log" '^EXIT 0$'
python3 - "$out/translated-plain.log" "$log" <<'PY' || fail "the start dialog is not scaled 115*100"
import re, sys
def sizes(path):
    return {m.group(1): (int(m.group(2)), int(m.group(3)))
            for m in re.finditer(r"^SIZE @start (\d+)=(\d+)x(\d+)$", open(path).read(), re.M)}
plain, scaled = sizes(sys.argv[1]), sizes(sys.argv[2])
ok = len(plain) == 2 and set(plain) == set(scaled)
for key in plain:
    (w, h), (sw, sh) = plain[key], scaled[key]
    good = abs(sw - w * 1.15) <= 3 and abs(sh - h) <= 2
    print("    %s: %dx%d -> %dx%d %s" % (key, w, h, sw, sh, "ok" if good else "WRONG"))
    ok = ok and good
sys.exit(0 if ok else 1)
PY
expect_file "$dest/liesmich.txt" "$trd/payload/liesmich.txt"
expect_file "$dest/beispiele/summe.txt" "$trd/payload/beispiele/summe.txt"
[ -f "$programs/Beispiel-Rechner/Liesmich.lnk" ] || fail "no shortcut Programs\\Beispiel-Rechner\\Liesmich.lnk"

echo "== translated installer over its own files: the replace question in German"
drive translated-replace "$trd/rechner-setup.exe" wait:@start press:@start:1 wait:@replace \
  caption:@replace text:@replace:108 text:@replace:111 text:@replace:104 shot:translated_replace \
  press:@replace:111 gone:@start
log="$out/translated-replace.log"
expect "$log" '^CAPTION @replace=Ersetzen bestätigen$'
expect "$log" '^TEXT @replace 108=&Ja$'
expect "$log" '^TEXT @replace 111=Ja, &alle$'
expect "$log" '^TEXT @replace [0-9]+=[0-9]+ Bytes$'
expect "$log" '^EXIT 0$'

echo "== translated installer, folder not reachable: the message box in German"
drive translated-noaccess "$trd/rechner-setup.exe" wait:@start set:@start:101:'Q:\nirgendwo' \
  press:@start:1 msgbox:1
expect "$out/translated-noaccess.log" '^MSGBOX \[Fehler\] "Q:\\nirgendwo"\\nOrdner ist nicht erreichbar$'
expect "$out/translated-noaccess.log" '^EXIT 1$'
rm -rf "$dest" "$programs/Beispiel-Rechner"

for shot in classic_license classic_start translated_start translated_replace; do
  [ -s "$out/shots/$shot.png" ] || fail "no screenshot $shot.png"
done
echo "screenshots: $out/shots"
if [ "$failures" -ne 0 ]; then
  echo "examples tests: $failures failure(s)"
  exit 1
fi
echo "examples tests: all passed"
