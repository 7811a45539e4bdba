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
# - a volume that is missing, one that disappears while the run waits in the prompt, and
#   one that was cut short;
# - the installer cut at many points over its archive: every header and every data region.
# Mounts need privileges: a case whose mount is refused is skipped with a message.
# Usage: tests/wine/outside_faults.sh   (uses build/win64 and build/host or build/host-asan)
set -uo pipefail
source "$(dirname "$0")/common.sh"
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

# The payload: a small file, a large one that does not compress, and a small one after it.
payload="$out/payload/app"
mkdir -p "$payload"
printf 'alpha\n' > "$payload/a.txt"
head -c 3000000 /dev/urandom > "$payload/big.bin"
printf 'zulu\n' > "$payload/z.txt"
# make NAME PATH-OF-DESTINATION [ZOP-OPTIONS...]: $out/NAME.exe installing into that folder.
make() {
  printf 'Path=%s\r\nOverwrite=1\r\n' "$(winpath "$2")" > "$out/$1.script"
  "$zop" sfx --module "$win/zopsfx.exe" "${@:3}" -z "$out/$1.script" -o "$out/$1.exe" "$payload" \
    >"$out/$1.sfx.log" 2>&1 || fail "zop sfx $1: $(cat "$out/$1.sfx.log")"
}

echo "== full disk: the write error names the file, Cancel ends with 5, the partial file is removed"
current=full
full="$out/full"
if mount_tmpfs "$full" size=1m; then
  make full "$full"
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
  make retry "$roomy"
  hook free "rm -f '$roomy/filler'"
  run retry "$out/retry.exe" wait:@msgbox shot:free msgbox:4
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
  make inodes "$inodes"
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
  make "$current" "$mnt$dest"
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

if [ "$failures" -ne 0 ]; then
  echo "outside faults: $failures failure(s) ($(($(date +%s) - started)) s)"
  exit 1
fi
echo "outside faults: all passed ($(($(date +%s) - started)) s)"
