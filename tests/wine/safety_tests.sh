#!/usr/bin/env bash
# Safety tests of the module under wine64 (Xvfb for the runs with dialogs):
# - libraries planted next to the installer under system libraries' names, with the load
#   order set to take a library found on the search path first (wine's stand-in for
#   Windows' folder search), are never loaded: in a silent run and in a run through the
#   licence and start dialogs;
# - Delete with a folder in its mask removes exactly the matches in that folder;
# - without a display the run ends with a fatal exit code and runs no Setup; with one it
#   installs; a system library that cannot be loaded ends it the same way.
# Usage: tests/wine/safety_tests.sh   (uses build/win64 and build/host or build/host-asan)
set -uo pipefail
source "$(dirname "$0")/common.sh"
need "safety tests" "$win/zopsfx.exe" "$win/zopdrive.exe" "$win/record_args.exe" \
  "$win/planted_library.dll" "$win/zopsfx_unbound.exe"

out="$win/safety-tests"
rm -rf "$out"
mkdir -p "$out"
rm -rf "$drive_c/zs"
mkdir -p "$drive_c/zs"

payload="$out/payload/app"
mkdir -p "$payload/docs"
printf 'alpha\n' > "$payload/a.txt"
printf 'bravo\n' > "$payload/docs/b.txt"
cp "$win/record_args.exe" "$payload/record_args.exe"


# --- planted libraries ------------------------------------------------------------------
# Common names that programs and system libraries load by name, and the ones the module
# itself uses. KERNEL32 and the C runtime are left out: Windows takes them from its list of
# known libraries, never from a folder.
planted_names="version uxtheme dwmapi cryptbase propsys userenv setupapi shlwapi imm32
  riched20 riched32 msftedit user32 gdi32 advapi32 shell32 ole32 oleaut32 comctl32 comdlg32
  winmm usp10 msimg32 oleacc ntmarta secur32 sspicli netapi32 mpr wininet urlmon iertutil
  profapi cryptsp bcrypt msctf textshaping windowscodecs explorerframe apphelp dbghelp
  winspool.drv"
plant() {  # plant DIR: the planted libraries in DIR
  mkdir -p "$1"
  for name in $planted_names; do
    case "$name" in *.*) file=$name ;; *) file=$name.dll ;; esac
    cp "$win/planted_library.dll" "$1/$file"
  done
}
planted_overrides="$base_overrides;$(echo $planted_names | sed 's/\.drv//g; s/ /,/g')=n,b"
plantdir="$out/downloads"
plant "$plantdir"

echo "== planted libraries: the load order takes them first (control: a program importing user32)"
current=plant-control
cp "$win/zopdrive.exe" "$plantdir/control.exe"
WINEDLLOVERRIDES="$planted_overrides" timeout 60 "$wine" "$plantdir/control.exe" >/dev/null 2>&1
"$wineserver" -w
grep -qi '^user32\.dll$' "$plantdir/planted.log" 2>/dev/null ||
  fail "the planted user32.dll was not loaded by a program that imports it: the test cannot see loads"
rm -f "$plantdir/control.exe" "$plantdir/planted.log"

echo "== planted libraries: a silent run loads none of them"
current=plant-silent
sfx_to "$plantdir/setup.exe" $'Path=C:\\zs\\plant-silent\nSilent=1\nSavePath\nDelete=*.old\nShortcut=D,app\\a.txt,,,Zop planted test\nSetup=app\\record_args.exe'
mkdir -p "$drive_c/zs/plant-silent" && printf 'x' > "$drive_c/zs/plant-silent/x.old"
WINEDLLOVERRIDES="$planted_overrides" run_driver "$out/plant-silent.log" "$plantdir/setup.exe" -- /s
expect "$out/plant-silent.log" '^EXIT 0'
wait_file "$drive_c/zs/plant-silent/app/record_args.txt" || fail "Setup did not run"
[ -f "$drive_c/zs/plant-silent/app/docs/b.txt" ] || fail "nothing extracted"
[ ! -e "$drive_c/zs/plant-silent/x.old" ] || fail "Delete did not run"
"$wineserver" -w
[ ! -e "$plantdir/planted.log" ] || fail "planted libraries loaded: $(tr '\n' ' ' < "$plantdir/planted.log")"
find "$drive_c/users" -name 'Zop planted test.lnk' -delete 2>/dev/null
rm -f "$plantdir/planted.log"

echo "== planted libraries: a run through the licence and start dialogs loads none of them"
current=plant-dialogs
sfx_to "$plantdir/setup.exe" $'Path=C:\\zs\\plant-dialogs\nTitle=Planted\nText=Welcome <b>here</b>\nLicense=Terms\n{\nAgree.\n}\nSetup=app\\record_args.exe'
WINEDLLOVERRIDES="$planted_overrides" run_driver "$out/plant-dialogs.log" "$plantdir/setup.exe" \
  wait:@license text:@license:101 press:@license:1 wait:@start caption:@start press:@start:1
expect "$out/plant-dialogs.log" '^TEXT @license 101=Agree\.'
expect "$out/plant-dialogs.log" '^CAPTION @start=Planted$'
expect "$out/plant-dialogs.log" '^EXIT 0'
wait_file "$drive_c/zs/plant-dialogs/app/record_args.txt" || fail "Setup did not run"
"$wineserver" -w
[ ! -e "$plantdir/planted.log" ] || fail "planted libraries loaded: $(tr '\n' ' ' < "$plantdir/planted.log")"
rm -f "$plantdir/planted.log"

# --- Delete with a folder part in its mask --------------------------------------------------
# Each case starts from the same tree, with the same names on two levels, runs one Delete
# and checks every entry of the tree: the ones named gone, all others still there.
tree="x.old z.old old1/f.txt sub/x.old sub/z.old sub/keep.txt sub/old1/inner.txt sub/deep/x.old"
make_tree() {
  rm -rf "$1"
  for entry in $tree; do
    mkdir -p "$1/$(dirname "$entry")"
    printf 'x' > "$1/$entry"
  done
}
delete_case() {  # delete_case N MASK GONE...
  local n=$1 mask=$2
  shift 2
  current="delete $mask"
  local dir="$drive_c/zs/delete$n"
  make_tree "$dir"
  sfx_to "$out/delete$n.exe" "Path=C:\\zs\\delete$n"$'\nSilent=1\n'"Delete=$mask"
  run_driver "$out/delete$n.log" "$out/delete$n.exe" -- /s
  expect "$out/delete$n.log" '^EXIT 0'
  local entry gone
  for entry in $tree sub/old1 sub/deep sub old1; do
    gone=no
    for g in "$@"; do
      case "$entry" in "$g" | "$g"/*) gone=yes ;; esac
    done
    if [ $gone = yes ] && [ -e "$dir/$entry" ]; then fail "$entry is still there"; fi
    if [ $gone = no ] && [ ! -e "$dir/$entry" ]; then fail "$entry was removed"; fi
  done
}
echo "== Delete with a folder in its mask removes only what the mask names"
delete_case 1 'sub\*.old' sub/x.old sub/z.old
delete_case 2 'sub\z.old' sub/z.old
delete_case 3 'sub\old*' sub/old1
delete_case 4 'sub\deep\*.old' sub/deep/x.old
delete_case 5 'sub\*' sub/x.old sub/z.old sub/keep.txt sub/old1 sub/deep
delete_case 6 'sub\absent.old'
echo "== Delete with a parent folder or a drive in its mask deletes nothing outside the destination"
current="delete outside"
rm -rf "$drive_c/zs/outside" && mkdir -p "$drive_c/zs/outside/dest"
printf 'x' > "$drive_c/zs/outside/keep.txt"
printf 'x' > "$drive_c/zs/outside/dest/keep.txt"
sfx_to "$out/outside.exe" $'Path=C:\\zs\\outside\\dest\nSilent=1\nDelete=..\\*.txt\nDelete=C:\\zs\\outside\\*.txt'
run_driver "$out/outside.log" "$out/outside.exe" -- /s
expect "$out/outside.log" '^EXIT 0'
[ -e "$drive_c/zs/outside/keep.txt" ] || fail "Delete=..\\*.txt removed a file beside the destination"
[ -e "$drive_c/zs/outside/dest/keep.txt" ] || fail "a refused mask removed a file of the destination"

# --- no display -------------------------------------------------------------------------
echo "== without a display: fatal exit code, no destination, no Setup; with one it installs"
current=no-display
sfx_to "$out/nodisplay.exe" $'Path=C:\\zs\\nodisplay\nSilent=1\nSetup=app\\record_args.exe'
"$wineserver" -k 2>/dev/null
"$wineserver" -w 2>/dev/null
env -u DISPLAY timeout 120 "$wine" "$out/nodisplay.exe" /s >/dev/null 2>&1
code=$?
"$wineserver" -w
[ "$code" -eq 2 ] || fail "exit code $code without a display (expected 2)"
[ ! -e "$drive_c/zs/nodisplay" ] || fail "the run without a display created the destination"
"$wineserver" -k 2>/dev/null
"$wineserver" -w 2>/dev/null
current=with-display
run_driver "$out/withdisplay.log" "$out/nodisplay.exe" -- /s
expect "$out/withdisplay.log" '^EXIT 0'
wait_file "$drive_c/zs/nodisplay/app/record_args.txt" || fail "Setup did not run with a display"

# --- a system library that cannot be loaded ------------------------------------------------
echo "== a system library that cannot be loaded: exit 2, nothing installed, no Setup"
current=no-library
sfx_to "$out/nolibrary.exe" $'Path=C:\\zs\\nolibrary\nSilent=1\nSetup=app\\record_args.exe'
WINEDLLOVERRIDES="$base_overrides;comctl32=d" timeout 120 "$wine" "$out/nolibrary.exe" /s >/dev/null 2>&1
code=$?
"$wineserver" -w
[ "$code" -eq 2 ] || fail "exit code $code without comctl32 (expected 2)"
[ ! -e "$drive_c/zs/nolibrary" ] || fail "the run without comctl32 created the destination"

# --- a system function that cannot be bound ----------------------------------------------
# zopsfx_unbound lists a function that user32 does not have: the start-up's binding of the
# system functions refuses before anything else runs, silently with /s, with a message box
# that names the function otherwise.
echo "== a system function that cannot be bound: exit 2, the reason shown, nothing installed"
current=unbound
sfx_module="$win/zopsfx_unbound.exe" sfx_to "$out/unbound.exe" $'Path=C:\\zs\\unbound\nSetup=app\\record_args.exe'
run_driver "$out/unbound-silent.log" "$out/unbound.exe" -- /s
expect "$out/unbound-silent.log" '^EXIT 2$'
run_driver "$out/unbound.log" "$out/unbound.exe" msgbox:1
expect "$out/unbound.log" '^MSGBOX .*user32\.dll has no function ZopNoSuchFunction'
expect "$out/unbound.log" '^EXIT 2$'
[ ! -e "$drive_c/zs/unbound" ] || fail "the refused run created the destination"

if [ "$failures" -ne 0 ]; then
  echo "safety tests: $failures failure(s)"
  exit 1
fi
echo "safety tests: all passed"
