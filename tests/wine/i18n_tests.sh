#!/usr/bin/env bash
# End-to-end tests of translated installers under wine64 and Xvfb: a message table made
# from zop's template (zop sfx --lang-template) and placed with zop sfx --lang translates
# captions, buttons and messages; a scale entry enlarges the start dialog; a direction
# entry mirrors it. Screenshots go to build/win64/i18n-tests/shots/.
# Usage: tests/wine/i18n_tests.sh   (uses build/win64 and build/host or build/host-asan)
set -uo pipefail
source "$(dirname "$0")/common.sh"
need "i18n tests" "$win/zopsfx.exe" "$win/zopdrive.exe"

out="$win/i18n-tests"
rm -rf "$out"
mkdir -p "$out/shots" "$out/payload/app"
rm -rf "$drive_c/zi"
start_shot_watcher "$out/shots"

printf 'alpha\n' > "$out/payload/app/a.txt"

payload="$out/payload/app"

# table TEMPLATE OUT 'English=Translation'...: the template with those texts translated
# (every entry whose English text matches, in every dialog) and all other entries dropped.
table() {
  python3 - "$@" <<'PY'
import re, sys
template, out, pairs = sys.argv[1], sys.argv[2], sys.argv[3:]
wanted = dict(p.split("=", 1) for p in pairs)
lines = open(template, encoding="latin-1", newline="").read().split("\r\n")
kept = [lines[0]]  # the marker
for line in lines[1:]:
    m = re.match(r'^([0-9a-f]{8})="(.*)"$', line)
    if m and m.group(2) in wanted:
        kept.append('%s="%s"' % (m.group(1), wanted[m.group(2)]))
open(out, "w", encoding="latin-1", newline="").write("\r\n".join(kept) + "\r\n")
PY
}

current=template
"$zop" sfx --module "$win/zopsfx.exe" --lang-template "$out/template.txt" || fail "no template"

echo "== translated installer (with version information): caption, buttons, default text, a message box"
table "$out/template.txt" "$out/de.txt" \
  'Zopkit self-extracting archive=Zopkit Selbstentpacker' 'Install=Installieren' \
  'Cancel=Abbrechen' '&Destination folder=&Zielordner' \
  '<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>=<ul><li>Klicken Sie auf <b>Installieren</b>.</li><br><br>' \
  'Error=Fehler' 'folder is not accessible=Ordner nicht erreichbar'
sfx de $'Path=C:\\zi\\de' --lang "$out/de.txt" --version ProductName=Zopkit-i18n
"$zop" l "$out/de.exe" > "$out/de.list" 2>&1
current=de
expect "$out/de.list" '^Message table: 10 entries$'
drive de wait:@start caption:@start text:@start:1 text:@start:2 text:@start:103 shot:i18n_start \
  press:@start:1 gone:@start
expect "$out/de.log" '^CAPTION @start=Zopkit Selbstentpacker$'
expect "$out/de.log" '^TEXT @start 1=Installieren$'
expect "$out/de.log" '^TEXT @start 2=Abbrechen$'
expect "$out/de.log" '^TEXT @start 103=.*Klicken Sie auf Installieren'
expect "$out/de.log" '^EXIT 0'
[ -f "$drive_c/zi/de/app/a.txt" ] || fail "nothing extracted"
sfx denoaccess $'Path=Q:\\nowhere' --lang "$out/de.txt"
drive denoaccess msgbox:1 -- /s
expect "$out/denoaccess.log" '^MSGBOX \[Fehler\] "Q:\\nowhere"\\nOrdner nicht erreichbar$'

echo "== scale 120*110: the start dialog and its controls grow"
sfx plain $'Path=C:\\zi\\plain'
drive plain wait:@start size:@start size:@start:1 size:@start:103 layout:@start press:@start:2
printf '%s\r\n%08x="120*110"\r\n' "$(head -c 13 "$out/template.txt")" \
  "$(python3 -c 'import zlib; print(zlib.crc32(b"$STARTDLG"))')" > "$out/scaled.txt"
sfx scaled $'Path=C:\\zi\\scaled' --lang "$out/scaled.txt"
drive scaled wait:@start size:@start size:@start:1 size:@start:103 shot:i18n_scaled press:@start:2
python3 - "$out/plain.log" "$out/scaled.log" <<'PY' || fail "scaled sizes"
import re, sys
def sizes(path):
    return {m.group(1): (int(m.group(2)), int(m.group(3)))
            for m in re.finditer(r"^SIZE @start (\d+)=(\d+)x(\d+)$", open(path).read(), re.M)}
plain, scaled = sizes(sys.argv[1]), sizes(sys.argv[2])
ok = len(plain) == 3 and len(scaled) == 3
for key in plain:
    (w, h), (sw, sh) = plain[key], scaled.get(key, (0, 0))
    # Controls are resized from their outer size plus one pixel.
    good = abs(sw - w * 1.2) <= 3 and abs(sh - h * 1.1) <= 3
    print("    %s: %dx%d -> %dx%d %s" % (key, w, h, sw, sh, "ok" if good else "WRONG"))
    ok = ok and good
sys.exit(0 if ok else 1)
PY

echo "== right to left: the direction entry mirrors every dialog"
table "$out/template.txt" "$out/rtl.txt" 'LTR=RTL' 'Install=Installieren'
sfx rtl $'Path=C:\\zi\\rtl' --lang "$out/rtl.txt"
drive rtl wait:@start layout:@start text:@start:1 shot:i18n_rtl press:@start:2
expect "$out/rtl.log" '^LAYOUT @start=rtl$'
expect "$out/rtl.log" '^TEXT @start 1=Installieren$'
expect "$out/plain.log" '^EXIT 255'
expect "$out/plain.log" '^LAYOUT @start=ltr$'
# A module with a dialog resource "RTL" mirrors its dialogs without any table.
if [ -f "$win/zopsfx_rtl.exe" ]; then
  sfx_module="$win/zopsfx_rtl.exe" sfx rtlres "$(cat "$out/plain.script")"
  drive rtlres wait:@start layout:@start press:@start:2
  expect "$out/rtlres.log" '^LAYOUT @start=rtl$'
else
  fail "missing $win/zopsfx_rtl.exe"
fi

echo "== formatted text without the browser control: the rich-edit view"
sfx formatted $'Path=C:\\zi\\formatted\nText\n{\n<h2>Welcome</h2><p>This installs the <b>demo</b> with <i>italic</i> and <u>underlined</u> words.</p><p>Second paragraph<br>with a break.</p><ul><li>First item</li><li>Second item</li></ul><p>Visit <a href="https://example.com/">our site</a>.</p>\n}'
drive formatted wait:@start text:@start:110 shot:formatted press:@start:2
expect "$out/formatted.log" '^TEXT @start 110=Welcome\\n\\nThis installs the demo with italic and underlined words\.\\n\\nSecond paragraph\\nwith a break\.\\n\\nFirst item\\nSecond item\\n\\nVisit our site\.$'
expect "$out/formatted.log" '^EXIT 255'

for shot in i18n_start i18n_scaled i18n_rtl formatted; do
  [ -s "$out/shots/$shot.png" ] || fail "no screenshot $shot.png"
done
echo "screenshots: $out/shots"
if [ "$failures" -ne 0 ]; then
  echo "i18n tests: $failures failure(s)"
  exit 1
fi
echo "i18n tests: all passed"
