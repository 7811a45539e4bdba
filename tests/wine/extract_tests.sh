#!/usr/bin/env bash
# End-to-end extraction under wine64 with the Windows build of the extractor (zopx.exe):
# a tree made by zop a comes back equal, a damaged file gives exit code 3 and is not left
# behind, and hostile names never leave the destination folder.
set -euo pipefail
source "$(dirname "$0")/zopx_common.sh" extract
fixtures="$host/zop_fixtures"

# 1. Round trip of a tree: contents, read-only attribute, modification times.
src="$work/src/tree"
mkdir -p "$src/sub/deeper" "$src/empty"
echo "hello" > "$src/a.txt"
head -c 300000 /dev/urandom > "$src/sub/b.bin"
: > "$src/sub/deeper/zero.txt"
echo "unicode" > "$src/sub/Привет мир.txt"
echo "read only" > "$src/ro.txt"; chmod a-w "$src/ro.txt"
touch -d '2011-03-04 05:06:07' "$src/a.txt"
(cd "$work/src" && "$zop" a "$work/tree.zop" tree >/dev/null)
wine "$zopx" -o "$(winpath "$work/out")" "$(winpath "$work/tree.zop")" >"$work/log1" 2>&1 \
  || { cat "$work/log1"; fail "round trip exit code $?"; }
diff -r "$src" "$work/out/tree" || fail "extracted tree differs"
case "$(stat -c %A "$work/out/tree/ro.txt")" in *w*) fail "read-only attribute not restored" ;; esac
[ "$(stat -c %Y "$src/a.txt")" = "$(stat -c %Y "$work/out/tree/a.txt")" ] || fail "time not restored"
echo "wine: round trip ok"

# 1b. PPM blocks, alone and switching with LZ inside files of a solid archive.
ppmsrc="$work/ppmsrc/text"
mkdir -p "$ppmsrc"
cat "$root"/unpack/*.cpp "$root"/pack/*.cpp > "$ppmsrc/sources.txt"
{ head -c 100000 "$ppmsrc/sources.txt"; head -c 150000 /dev/urandom; cat "$root"/README.md; } \
  > "$ppmsrc/mixed.dat"
(cd "$work/ppmsrc" && "$zop" a -c ppm -mo 8 -mm 4 "$work/ppm.zop" text >/dev/null \
  && "$zop" a -c auto -s "$work/auto.zop" text >/dev/null)
for a in ppm auto; do
  wine "$zopx" -o "$(winpath "$work/out-$a")" "$(winpath "$work/$a.zop")" >"$work/log-$a" 2>&1 \
    || { cat "$work/log-$a"; fail "$a archive exit code"; }
  diff -r "$ppmsrc" "$work/out-$a/text" || fail "$a archive: extracted tree differs"
done
echo "wine: ppm archives ok"

# 2. A damaged file: CRC error, exit code 3, the broken file deleted, the rest extracted.
cp "$work/tree.zop" "$work/bad.zop"
offset=$(grep -obUa 'hello' "$work/bad.zop" | head -1 | cut -d: -f1)
printf 'J' | dd of="$work/bad.zop" bs=1 seek="$offset" conv=notrunc status=none
set +e
wine "$zopx" -o "$(winpath "$work/out2")" "$(winpath "$work/bad.zop")" >"$work/log2" 2>&1
rc=$?
set -e
[ "$rc" = 3 ] || { cat "$work/log2"; fail "damaged archive gave exit code $rc, not 3"; }
[ ! -e "$work/out2/tree/a.txt" ] || fail "broken file left behind"
[ -e "$work/out2/tree/sub/b.bin" ] || fail "good file not extracted"
grep -q 'CRC failed in tree\\a.txt' "$work/log2" || { cat "$work/log2"; fail "no CRC message"; }
echo "wine: damaged file ok"

# 2b. Compressed data that the decoder finds damaged: the fault follows the CRC line.
"$fixtures" damaged "$work/fault.zop"
set +e
wine "$zopx" -o "$(winpath "$work/out2b")" "$(winpath "$work/fault.zop")" >"$work/log2b" 2>&1
rc=$?
set -e
[ "$rc" = 3 ] || { cat "$work/log2b"; fail "damaged data gave exit code $rc, not 3"; }
grep -q 'Damaged data in bad.bin: bad Huffman table' "$work/log2b" \
  || { cat "$work/log2b"; fail "no fault named"; }
[ "$(cat "$work/out2b/good.txt")" = ok ] || fail "good file not extracted after the damaged one"
echo "wine: damaged data names its fault"

# 3. Hostile names stay inside the destination.
"$fixtures" hostile "$work/hostile.zop"
mkdir -p "$work/sandbox"
set +e
wine "$zopx" -y -o "$(winpath "$work/sandbox/dest")" "$(winpath "$work/hostile.zop")" >"$work/log3" 2>&1
rc=$?
set -e
# The archive ends with device names: the first that opens as a device ends the run with 5.
[ "$rc" = 5 ] || { cat "$work/log3"; fail "device name gave exit code $rc, not 5"; }
outside=$(find "$work/sandbox" -mindepth 1 -maxdepth 1 ! -name dest)
[ -z "$outside" ] || fail "created outside the destination: $outside"
prefix="${WINEPREFIX:-$root/build/wineprefix}"
escaped=$(find "$prefix/drive_c" "$work" /tmp / -maxdepth 3 -name 'escape[0-9]*.txt' \
          -not -path "$work/sandbox/dest/*" 2>/dev/null || true)
[ -z "$escaped" ] || fail "a hostile name escaped: $escaped"
[ -e "$work/sandbox/dest/ok/inside.txt" ] || { cat "$work/log3"; fail "plain entry of the hostile archive missing"; }
echo "wine: hostile names ok"
