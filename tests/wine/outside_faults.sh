#!/usr/bin/env bash
# The module under wine64 against faults made from outside the program, each run silently
# (/s) and brought to its end by zopdrive's finish action, which answers the write-error
# question and the next-volume prompt with Cancel and presses Close; each case checks the
# exit code, the message (naming the file and what failed), that every file left in the
# destination is complete and correct, and that the file hit by the fault is gone:
# - a destination on a full disk (a small tmpfs): Cancel gives a write error; Retry after
#   room was made finishes the run;
# - a destination without room for one more file (a tmpfs without free inodes);
# - a read-only destination (a tmpfs mounted read-only), existing files kept;
# - a volume that is missing, one that disappears while the run waits in the prompt, one
#   that was cut short, one that is no archive and one from another installer;
# - the installer cut at many points over its archive, every header and every data region
#   (LZ and stored, solid and not), and over installers with encrypted data and headers.
# Mounts need privileges: a case whose mount is refused is skipped with a message.
# Usage: tests/wine/outside_faults.sh   (uses build/win64 and build/host or build/host-asan)
set -uo pipefail
# A prefix of its own, whose windows are not handed to a window manager: Xvfb runs none,
# and wine would wait two seconds for one whenever a window closes.
if [ "${ZOP_WINE32:-}" != 1 ] && [ -z "${ZOP_MODULE_WINEPREFIX:-}" ]; then
  ZOP_MODULE_WINEPREFIX=$(cd "${ZOP_WIN64_DIR:-$(dirname "$0")/../../build/win64}" && pwd)/outside-wineprefix
  export ZOP_MODULE_WINEPREFIX
fi
source "$(dirname "$0")/common.sh"
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
need "outside faults" "$win/zopsfx.exe" "$win/zopdrive.exe"

out="$win/outside-faults"
mounts=()
unmount_all() {
  "$wineserver" -k 2>/dev/null
  local m
  for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null; done
  mounts=()
}
trap 'kill $hooks 2>/dev/null; unmount_all; wine32_stop' EXIT
# A previous run that was killed may have left its mounts.
for m in $(awk -v d="$out/" 'index($2, d) == 1 { print $2 }' /proc/mounts 2>/dev/null); do umount -l "$m"; done
rm -rf "$out"
mkdir -p "$out/hooks"
started=$(date +%s)

# mount_tmpfs DIR OPTIONS: a tmpfs at DIR; false (with nothing mounted) when refused.
mount_tmpfs() {
  mkdir -p "$1"
  mount -t tmpfs -o "$2" tmpfs "$1" 2>/dev/null || return 1
  mounts+=("$1")
}
skip() { echo "SKIP [$current] $*"; }

# Hooks: the driver's shot:NAME action leaves NAME.ready in the hooks folder and waits for
# NAME.done; this watcher runs the script NAME.sh of that folder in between, so that the
# test can change the disk at a fixed point of a run.
shots_dir="$out/hooks"
(
  while :; do
    for ready in "$shots_dir"/*.ready; do
      [ -e "$ready" ] || continue
      name=$(basename "$ready" .ready)
      bash "$shots_dir/$name.sh" >"$shots_dir/$name.hook.log" 2>&1
      rm -f "$ready"
      touch "$shots_dir/$name.done"
    done
    sleep 0.05
  done
) &
hooks=$!

hook() { printf '%s\n' "$2" > "$shots_dir/$1.sh"; }  # hook NAME SHELL-TEXT

# run NAME EXE [ACTIONS...]: runs EXE silently, then finish; the driver's output in
# $out/NAME.log, the exit code in $code.
code=""
run() {
  current=$1
  local exe=$2
  shift 2
  run_driver "$out/$current.log" "$exe" "$@" finish: -- /s
  code=$(sed -n 's/^EXIT //p' "$out/$current.log")
  grep -q '^TIMEOUT' "$out/$current.log" && fail "the driver timed out"
}
expect_code() { [ "$code" = "$1" ] || fail "exit code '$code', expected $1"; }
# same FILE SOURCE: an extracted file that is there must be complete and correct.
same() { [ ! -e "$1" ] || cmp -s "$1" "$2" || fail "$(basename "$1") is there but differs from its source"; }
present() { cmp -s "$1" "$2" || fail "$(basename "$2") missing or wrong: ${1#$out/}"; }
absent() { [ ! -e "$1" ] || fail "${1#$out/} was left behind ($(stat -c %s "$1") bytes)"; }
# Not extracted, or extracted whole (its CRC checked: a file after the damage that decodes
# without it).
absent_or_whole() { [ ! -e "$1" ] || cmp -s "$1" "$2" || fail "${1#$out/} was left behind and differs"; }

# The payload: a small file, a large one that does not compress, and a small one after it.
payload="$out/payload/app"
mkdir -p "$payload"
printf 'alpha\n' > "$payload/a.txt"
head -c 3000000 /dev/urandom > "$payload/big.bin"
printf 'zulu\n' > "$payload/z.txt"
# make_sfx NAME PATH-OF-DESTINATION [ZOP-OPTIONS...]: $out/NAME.exe installing there.
make_sfx() {
  printf 'Path=%s\r\nOverwrite=1\r\n' "$(winpath "$2")" > "$out/$1.script"
  "$zop" sfx --module "$win/zopsfx.exe" "${@:3}" -z "$out/$1.script" -o "$out/$1.exe" "$payload" \
    >"$out/$1.sfx.log" 2>&1 || fail "zop sfx $1: $(cat "$out/$1.sfx.log")"
}

echo "== full disk: the write error names the file, Cancel ends with 5, the partial file is removed"
current=full
full="$out/full"
if mount_tmpfs "$full" size=1m; then
  make_sfx full "$full"
  run full "$out/full.exe"
  expect_code 5
  expect "$out/full.log" '^MSGBOX \[Error\] Write error in the file app\\big\.bin\. Probably the disk is full$'
  expect "$out/full.log" '^TEXT @start 103=.*Write error in the file app\\big\.bin'
  present "$full/app/a.txt" "$payload/a.txt"
  absent "$full/app/big.bin"
  absent "$full/app/z.txt"
else
  skip "cannot mount a tmpfs here"
fi

echo "== full disk, Retry once room was made: the file is complete, exit 0"
current=retry
roomy="$out/retry"
if mount_tmpfs "$roomy" size=4m; then
  head -c 2200000 /dev/zero > "$roomy/filler"
  make_sfx retry "$roomy"
  hook free "rm -f '$roomy/filler'"
  run retry "$out/retry.exe" wait:@msgbox shot:free msgbox:4 gone:@msgbox
  expect_code 0
  expect "$out/retry.log" '^MSGBOX \[Error\] Write error in the file app\\big\.bin\. Probably the disk is full$'
  [ "$(grep -c '^MSGBOX' "$out/retry.log")" = 1 ] || fail "asked more than once"
  for f in a.txt big.bin z.txt; do present "$roomy/app/$f" "$payload/$f"; done
else
  skip "cannot mount a tmpfs here"
fi

echo "== no inode left for the large file: Cannot create, exit 9, the rest extracted"
current=inodes
inodes="$out/inodes"
# The root, the folder app and a.txt: nothing more can be created.
if mount_tmpfs "$inodes" size=8m,nr_inodes=3; then
  make_sfx inodes "$inodes"
  run inodes "$out/inodes.exe"
  expect_code 9
  expect "$out/inodes.log" '^TEXT @start 103=.*Cannot create app\\big\.bin'
  expect "$out/inodes.log" '^MSGBOX \[Error\] '
  present "$inodes/app/a.txt" "$payload/a.txt"
  absent "$inodes/app/big.bin"
  absent "$inodes/app/z.txt"
else
  skip "cannot mount a tmpfs with an inode limit here"
fi

echo "== read-only destinations"
# ro_case NAME DEST-BELOW-MOUNT CODE MESSAGE [PRESET-FILE...]: the mount is made, the preset
# files (app/NAME holding "old NAME") written, then it is made read-only.
ro_case() {
  current=$1
  local mnt="$out/$1" dest=$2 want=$3 message=$4 f
  shift 4
  if ! mount_tmpfs "$mnt" size=8m; then skip "cannot mount a tmpfs here"; return; fi
  for f in "$@"; do mkdir -p "$mnt/app" && printf 'old %s' "$f" > "$mnt/app/$f"; done
  if ! mount -o remount,ro "$mnt" 2>/dev/null; then skip "cannot make a mount read-only"; return; fi
  make_sfx "$current" "$mnt$dest"
  run "$current" "$out/$current.exe"
  expect_code "$want"
  expect "$out/$current.log" "$message"
  for f in a.txt big.bin z.txt; do
    if [[ " $* " == *" $f "* ]]; then
      [ "$(cat "$mnt/app/$f")" = "old $f" ] || fail "app/$f was changed"
    else
      absent "$mnt/app/$f"
    fi
  done
}
ro_case ro-empty "" 9 '^TEXT @start 103=.*Cannot create folder app.*Cannot create app\\a\.txt'
ro_case ro-missing /deeper/still 1 'folder is not accessible'
ro_case ro-existing "" 9 '^TEXT @start 103=.*Cannot create app\\a\.txt.*Cannot create app\\big\.bin' a.txt big.bin

echo "== volumes: missing, removed while the run waits, cut short, not an archive"
# vol_case NAME CODE MESSAGE [ACTIONS...]: an installer in volumes of 700 KB in $out/NAME
# (the large file runs through all of them), installing into $out/NAME-dest; setup() is run
# on the folder before the installer, then the run is checked.
vol_case() {
  current=$1
  local dir="$out/$1" dest="$out/$1-dest" want=$2 message=$3
  shift 3
  mkdir -p "$dir"
  printf 'Path=%s\r\nOverwrite=1\r\n' "$(winpath "$dest")" > "$out/$current.script"
  "$zop" sfx --module "$win/zopsfx.exe" -v 700k -z "$out/$current.script" -o "$dir/vol.exe" \
    "$payload" >"$out/$current.sfx.log" 2>&1 || fail "zop sfx $current: $(cat "$out/$current.sfx.log")"
  [ -f "$dir/vol.z02" ] || fail "expected at least four volumes: $(ls "$dir" | tr '\n' ' ')"
  setup "$dir"
  run "$current" "$dir/vol.exe" "$@"
  expect_code "$want"
  expect "$out/$current.log" "$message"
  present "$dest/app/a.txt" "$payload/a.txt"
  absent "$dest/app/big.bin"
  absent_or_whole "$dest/app/z.txt" "$payload/z.txt"
}
# The middle volume z01 each time: missing; removed while the prompt for z00 (moved away)
# waits; cut to half its size; replaced by bytes that are no archive; replaced by the z01
# of another installer whose large file has the same name and size but other bytes.
setup() { rm "$1/vol.z01"; }
vol_case vol-missing 3 '^TEXT @start 103=.*The required volume is absent.*CRC failed in app\\big\.bin'
expect "$out/vol-missing.log" '^DIALOG Next volume is required$'
setup() { mkdir "$1/moved" && mv "$1"/vol.z* "$1/moved/"; }
hook vanish "rm -f '$out/vol-vanish/moved/vol.z01'"
vol_case vol-vanish 3 '^TEXT @start 103=.*The required volume is absent.*CRC failed in app\\big\.bin' \
  wait:"Next volume is required" shot:vanish \
  set:"Next volume is required":101:"$(winpath "$out/vol-vanish/moved/vol.z00")" \
  press:"Next volume is required":1
setup() { truncate -s $(($(stat -c %s "$1/vol.z01") / 2)) "$1/vol.z01"; }
vol_case vol-short 3 '^TEXT @start 103=.*CRC failed in app\\big\.bin'
setup() { head -c "$(stat -c %s "$1/vol.z01")" /dev/zero | tr '\0' j > "$1/vol.z01.new" && mv "$1/vol.z01.new" "$1/vol.z01"; }
vol_case vol-junk 2 '^TEXT @start 103=.*The archive is either in unknown format or damaged'
other="$out/other-payload/app"
mkdir -p "$other" "$out/other"
cp "$payload/a.txt" "$payload/z.txt" "$other/"
head -c "$(stat -c %s "$payload/big.bin")" /dev/urandom > "$other/big.bin"
"$zop" sfx --module "$win/zopsfx.exe" -v 700k -o "$out/other/vol.exe" "$other" >"$out/other.sfx.log" 2>&1 ||
  fail "zop sfx other: $(cat "$out/other.sfx.log")"
setup() { cp "$out/other/vol.z01" "$1/vol.z01"; }
vol_case vol-foreign 3 '^TEXT @start 103=.*CRC failed in app\\big\.bin'

echo "== the installer cut at points over its whole archive"
# A solid LZ installer of a folder with a subfolder, text, random bytes and a small file
# last. The archive's blocks are found by their headers (signature, then each block's
# common part and sizes); every block is cut at its start, inside its common part, inside
# the rest of its header, at the start of its data, inside the data and one byte before
# its end. Each cut gives: exit code 1, 2 or 3 (never 0); an error line; no file in the
# destination that differs from its source; every file whose data lies wholly before the
# cut extracted; the file that the cut falls into absent (with a CRC message naming it
# when its header was whole), unless all its data was read and its CRC matched.
cpayload="$out/cpayload/app"
mkdir -p "$cpayload/sub"
for i in $(seq 1 400); do echo "line $i of the text file, with words that repeat: alpha bravo"; done > "$cpayload/a.txt"
head -c 60000 /dev/urandom > "$cpayload/sub/b.bin"
printf 'zulu\n' > "$cpayload/z.txt"
# cut_points EXE: one line per cut: OFFSET SCRIPT-READ(0|1|? unknown) HIT(-|name:header|
# name:data) COMPLETE-FILE...
cut_points() {
  python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
sig = data.find(b"Zop!\x1a\x07\x00")
assert sig > 0, "no archive in the installer"
if data[sig + 10] & 0x80:
    # Encrypted headers cannot be walked without the key: points spread over the archive
    # and close to its end, with nothing known of what they hit.
    span = len(data) - sig
    for c in sorted({sig + span * k // 24 for k in range(1, 24)} |
                    {len(data) - k for k in (1, 7, 8, 16, 17, 100)}):
        print(c, "?", "-")
    sys.exit(0)
blocks = []  # (start, header size, data size, type, name)
p = sig + 7
while p + 7 <= len(data):
    kind, flags, size = data[p + 2], struct.unpack_from("<H", data, p + 3)[0], struct.unpack_from("<H", data, p + 5)[0]
    packed, name = 0, ""
    if kind in (0x74, 0x7A):
        packed = struct.unpack_from("<I", data, p + 7)[0]
        at = 32
        if flags & 0x100:
            packed += struct.unpack_from("<I", data, p + 32)[0] << 32
            at = 40
        length = struct.unpack_from("<H", data, p + 26)[0]
        name = data[p + at:p + at + length].split(b"\0")[0].decode().replace("\\", "/")
        if kind == 0x74 and (flags & 0xE0) == 0xE0:
            name += "/"
    blocks.append((p, size, packed, kind, name))
    p += size + packed
assert p == len(data), "the blocks do not end at the end of the file"
assert blocks[-1][3] == 0x7B, "no end block"
cuts = {sig + 3: None}
for b in blocks:
    start, size, packed = b[0], b[1], b[2]
    points = [start, start + 3, start + 3 + (size - 3) // 2, start + size - 1]
    if packed:
        points += [start + size, start + size + packed // 2, start + size + packed - 1]
    for c in points:
        if c < len(data):
            cuts.setdefault(c, b)
comment_end = next((b[0] + b[1] + b[2] for b in blocks if b[3] == 0x7A and b[4] == "CMT"), None)
assert comment_end, "no script block"
for c in sorted(cuts):
    b = cuts[c]
    hit = "-"
    if b is not None and b[3] == 0x74 and not b[4].endswith("/"):
        hit = b[4] + (":data" if c >= b[0] + b[1] else ":header")
    done = [x[4] for x in blocks if x[3] == 0x74 and not x[4].endswith("/") and x[0] + x[1] + x[2] <= c]
    print(c, int(c >= comment_end), hit, " ".join(done))
PY
}
# cut_sweep NAME PASSWORD ZOP-OPTIONS...: the installer $out/NAME.exe, cut at every point;
# PASSWORD (may be empty) is typed when the installer asks for one.
cut_sweep() {
  local name=$1 password=$2 base="$out/$1" at scripted hit complete log where f
  shift 2
  local dest="$base-dest" exe="$base-at.exe"
  printf 'Path=%s\r\nOverwrite=1\r\n' "$(winpath "$dest")" > "$base.script"
  "$zop" sfx --module "$win/zopsfx.exe" "$@" -z "$base.script" -o "$base.exe" "$cpayload" \
    >"$base.sfx.log" 2>&1 || fail "zop sfx $name: $(cat "$base.sfx.log")"
  cut_points "$base.exe" > "$base.cuts"
  [ -s "$base.cuts" ] || fail "the blocks of $name.exe could not be read"
  echo "  $name ($*): $(wc -l < "$base.cuts") cuts"
  mkdir -p "$base-cwd"
  while read -r at scripted hit complete; do
    rm -rf "$dest" "$base-cwd"/* "$exe"
    head -c "$at" "$base.exe" > "$exe"
    # Without its script the installer extracts into the current folder.
    (cd "$base-cwd" && run_driver "$base-$at.log" "$exe" "finish:$password" -- /s >/dev/null)
    current="$name cut at $at ($hit)"
    code=$(sed -n 's/^EXIT //p' "$base-$at.log")
    log=$(grep '^TEXT @start 103=' "$base-$at.log")
    where="$dest"
    if [ "$scripted" = 0 ] || { [ "$scripted" = "?" ] && [ ! -d "$dest" ]; }; then where="$base-cwd"; fi
    echo "    $at ($hit): exit $code: ${log#TEXT @start 103=}"
    case "$code" in 1 | 2 | 3) ;; *) fail "exit code '$code'" ;; esac
    grep -q '^TIMEOUT' "$base-$at.log" && fail "the driver timed out"
    grep -qE 'Unexpected end of archive|CRC failed in|header is corrupt|unknown format or damaged' <<<"$log" ||
      fail "no error line in the log"
    for f in $complete; do present "$where/$f" "$cpayload/../$f"; done
    while IFS= read -r f; do
      same "$f" "$cpayload/../${f#$where/}"
      [ -f "$cpayload/../${f#$where/}" ] || fail "unexpected file ${f#$where/}"
    done < <(find "$where" -type f 2>/dev/null)
    case "$hit" in
      *:data) f=${hit%:data}
              [ -e "$where/$f" ] || grep -qE "CRC failed in (the encrypted file )?${f//\//\\\\}" <<<"$log" ||
                fail "no CRC message naming $f" ;;
      *:header) absent "$where/${hit%:header}" ;;
    esac
  done < "$base.cuts"
}
cut_sweep cut-lz "" -m1
cut_sweep cut-stored "" -m0 -s-
cut_sweep cut-encrypted "pass word" -m1 -p "pass word"
cut_sweep cut-hidden "pass word" -m1 -hp "pass word"

if [ "$failures" -ne 0 ]; then
  echo "outside faults: $failures failure(s) ($(($(date +%s) - started)) s)"
  exit 1
fi
echo "outside faults: all passed ($(($(date +%s) - started)) s)"
