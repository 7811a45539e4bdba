#!/usr/bin/env bash
# Installer authoring end to end under wine64: an installer with its own icon, version
# information and elevation (read back through the Windows API by res_check.exe, then run),
# the same installer signed with osslsigncode (verified, tested by zop, run), and zop
# installed with `cmake --install` (and packaged with cpack) building a working installer.
# Usage: tests/wine/authoring_tests.sh   (uses build/win64 and build/host or build/host-asan)
set -uo pipefail
source "$(dirname "$0")/common.sh"
need "authoring tests" "$win/zopsfx.exe" "$win/zopdrive.exe" "$win/res_check.exe"

out="$win/authoring-tests"
rm -rf "$out"
mkdir -p "$out"
rm -rf "$drive_c/za"

# The payload and its script; every installer extracts to C:\za\NAME.
payload="$out/payload/app"
mkdir -p "$payload/docs"
printf 'alpha\n' > "$payload/a.txt"
printf 'bravo\n' > "$payload/docs/b.txt"
script() { printf 'Path=C:\\za\\%s\nOverwrite=1\n' "$1" > "$out/$1.script"; }
# check NAME: res_check's view of $out/NAME.exe in NAME.res
check() {
  current=$1
  timeout 120 "$wine" "$win/res_check.exe" "$(winpath "$out/$1.exe")" 2>&1 | tr -d '\r' > "$out/$1.res"
  sed 's/^/    /' "$out/$1.res"
}
# install NAME: runs $out/NAME.exe silently through the driver; exit 0 and the files.
install() {
  current=$1
  run_driver "$out/$1.log" "$out/$1.exe" -- /s >/dev/null
  expect "$out/$1.log" '^EXIT 0'
  [ "$(cat "$drive_c/za/$1/app/docs/b.txt" 2>/dev/null)" = bravo ] || fail "files not installed"
}

echo "== icon, version information and elevation, read back through the Windows API"
convert -size 64x64 xc:navy -fill gold -draw "circle 32,32 32,6" \
  -define icon:auto-resize=48,32,16 "$out/app.ico" || fail "no test icon"
script authored
current=authored
"$zop" sfx --module "$win/zopsfx.exe" --icon "$out/app.ico" --admin \
  --version FileVersion=2.5.0.17 --version "ProductVersion=2.5 beta" \
  --version "ProductName=Zop Démo" --version "CompanyName=Example Ltd" \
  --version "LegalCopyright=© 2026 Example" --version "FileDescription=Demo setup" \
  --version OriginalFilename=authored.exe \
  -z "$out/authored.script" -o "$out/authored.exe" "$payload" || fail "zop sfx"
check authored
res="$out/authored.res"
expect "$res" '^icon-images	3$'
for size in 48 32 16; do expect "$res" "^icon	${size}x${size} loads$"; done
expect "$res" '^shell-icon	found$'
expect "$res" '^manifest-level	requireAdministrator$'
expect "$res" '^fixed	2\.5\.0\.17 2\.5\.0\.17$'
expect "$res" '^FileVersion	2\.5\.0\.17$'
expect "$res" '^ProductVersion	2\.5 beta$'
expect "$res" '^ProductName	Zop Démo$'
expect "$res" '^CompanyName	Example Ltd$'
expect "$res" '^LegalCopyright	© 2026 Example$'
expect "$res" '^FileDescription	Demo setup$'
expect "$res" '^OriginalFilename	authored\.exe$'
expect "$res" '^checksum	valid$'
install authored

echo "== without options: the module's manifest runs as the invoker"
script plain
"$zop" sfx --module "$win/zopsfx.exe" -z "$out/plain.script" -o "$out/plain.exe" "$payload" ||
  fail "zop sfx"
check plain
expect "$out/plain.res" '^manifest-level	asInvoker$'
expect "$out/plain.res" '^checksum	valid$'
grep -q requireAdministrator "$out/plain.res" && fail "plain installer asks for elevation"

echo "== signed after it was built: verifies, zop reads it, it installs"
current=signed
script signed
"$zop" sfx --module "$win/zopsfx.exe" --icon "$out/app.ico" --version FileVersion=1.0.0.0 \
  -z "$out/signed.script" -o "$out/unsigned.exe" "$payload" || fail "zop sfx"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Zopkit Test Signer" \
  -keyout "$out/key.pem" -out "$out/cert.pem" >/dev/null 2>&1 || fail "openssl req"
osslsigncode sign -certs "$out/cert.pem" -key "$out/key.pem" -n "Zopkit test installer" \
  -in "$out/unsigned.exe" -out "$out/signed.exe" >"$out/sign.log" 2>&1 || fail "osslsigncode sign: $(cat "$out/sign.log")"
osslsigncode verify -CAfile "$out/cert.pem" -in "$out/signed.exe" >"$out/verify.log" 2>&1 ||
  fail "osslsigncode verify: $(tail -5 "$out/verify.log")"
[ "$(stat -c %s "$out/signed.exe")" -gt "$(stat -c %s "$out/unsigned.exe")" ] || fail "no signature appended"
"$zop" t "$out/signed.exe" >"$out/signed.t.log" 2>&1 || fail "zop t: $(cat "$out/signed.t.log")"
"$zop" l "$out/signed.exe" >"$out/signed.l.log" 2>&1 || fail "zop l"
grep -q 'app/docs/b.txt' "$out/signed.l.log" || fail "zop l lists no app/docs/b.txt"
check signed
expect "$out/signed.res" '^icon-images	3$'
expect "$out/signed.res" '^checksum	valid$'
install signed

echo "== zop installed with cmake --install builds a working installer"
current=installed
prefix="$out/prefix"
cmake --install "$host" --prefix "$prefix" >"$out/install.log" 2>&1 || fail "cmake --install: $(cat "$out/install.log")"
for f in bin/zop share/zopkit/zopsfx32.exe share/zopkit/zopsfx64.exe; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
"$prefix/bin/zop" --version > "$out/installed.version" 2>&1
sed 's/^/    /' "$out/installed.version"
expect "$out/installed.version" "^64-bit module: $prefix/share/zopkit/zopsfx64.exe \(installed\)$"
script installed
"$prefix/bin/zop" sfx --win64 -z "$out/installed.script" -o "$out/installed.exe" "$payload" ||
  fail "installed zop sfx"
install installed

echo "== Debian package"
current=deb
(cd "$host" && cpack -G DEB -B "$out/deb" >"$out/cpack.log" 2>&1) || fail "cpack: $(tail -5 "$out/cpack.log")"
deb=$(ls "$out"/deb/*.deb 2>/dev/null | head -1)
if [ -n "$deb" ]; then
  dpkg-deb -c "$deb" > "$out/deb.list"
  for f in ./usr/bin/zop ./usr/share/zopkit/zopsfx32.exe ./usr/share/zopkit/zopsfx64.exe; do
    grep -q " $f\$" "$out/deb.list" || fail "the package lacks $f"
  done
else
  fail "no .deb made"
fi

if [ "$failures" -ne 0 ]; then
  echo "authoring tests: $failures failure(s)"
  exit 1
fi
echo "authoring tests: all passed"
