#!/usr/bin/env bash
# Streams and security descriptors under wine64 with the Windows build of the extractor
# (zopx.exe). wine keeps a stream "host:name" as a file of that name beside its host (it
# has no alternate streams of its own), so streams can be checked from outside; a
# descriptor shows as the exit code (1 when the system refused it).
set -euo pipefail
source "$(dirname "$0")/zopx_common.sh" metadata

# descriptor FILE OWNER-OFFSET: owner and group S-1-5-32-544 and an empty DACL; a second
# argument moves the DACL's offset (a damaged descriptor).
descriptor() {
  python3 - "$1" "${2:-52}" <<'PY'
import sys
sid = bytes([1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0])
dacl = int(sys.argv[2])
head = bytes([1, 0, 4, 0x80, 20, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0, dacl, 0, 0, 0])
open(sys.argv[1], "wb").write(head + sid + sid + bytes([2, 0, 8, 0, 0, 0, 0, 0]))
PY
}
# extract NAME: zopx of $work/NAME.zop into $work/NAME; sets rc.
extract() {
  set +e
  wine "$zopx" -o "$(winpath "$work/$1")" "$(winpath "$work/$1.zop")" >"$work/$1.log" 2>&1
  rc=$?
  set -e
}

mkdir -p "$work/src/app"
printf 'host a' > "$work/src/app/a.txt"
printf 'host b' > "$work/src/app/b"
printf 'read only' > "$work/src/app/r.txt"
touch -d '2012-01-02 03:04:05' "$work/src/app/r.txt"
chmod a-w "$work/src/app/r.txt"
printf 'stream data' > "$work/info.bin"
descriptor "$work/sd.bin"
descriptor "$work/bad.bin" 200
pack() {
  local name=$1
  shift
  (cd "$work/src" && "$zop" a -m0 "$@" "$work/$name.zop" app >/dev/null)
}

# 1. Streams on a file, on a one-character name and on a read-only file; a descriptor.
pack good --stream app/a.txt :info "$work/info.bin" --stream app/b ':x:$DATA' "$work/info.bin" \
  --stream app/r.txt :note "$work/info.bin" --acl app/a.txt "$work/sd.bin"
extract good
[ "$rc" = 0 ] || { cat "$work/good.log"; fail "exit code $rc"; }
[ "$(cat "$work/good/app/a.txt")" = "host a" ] || fail "host a.txt changed"
[ "$(cat "$work/good/app/a.txt:info")" = "stream data" ] || fail "stream of a.txt missing"
[ "$(cat "$work/good/app/b:x:\$DATA")" = "stream data" ] || fail "stream of b missing"
[ "$(cat "$work/good/app/r.txt:note")" = "stream data" ] || fail "stream of r.txt missing"
case "$(stat -c %A "$work/good/app/r.txt")" in *w*) fail "r.txt is writable after its stream" ;; esac
[ "$(stat -c %Y "$work/good/app/r.txt")" = "$(stat -c %Y "$work/src/app/r.txt")" ] ||
  fail "r.txt lost its time"
echo "wine: streams ok; the descriptor was accepted by the system"

# 2. A descriptor that points outside its bytes is not applied: exit code 1, data intact.
pack badacl --acl app/a.txt "$work/bad.bin"
extract badacl
[ "$rc" = 1 ] || { cat "$work/badacl.log"; fail "damaged descriptor gave exit code $rc"; }
[ "$(cat "$work/badacl/app/a.txt")" = "host a" ] || fail "a.txt damaged"
echo "wine: damaged descriptor ok"

# 3. Hostile stream names: a damaged entry, exit code 3, nothing written anywhere.
for name in ':x\..\..\evil' '\..\evil' '::$DATA' ':a:b'; do
  pack hostile --stream app/a.txt "$name" "$work/info.bin"
  rm -rf "$work/hostile"
  mkdir -p "$work/hostile/deep"
  (cd "$work" && mv hostile.zop hostile/deep.zop)
  set +e
  wine "$zopx" -o "$(winpath "$work/hostile/deep")" "$(winpath "$work/hostile/deep.zop")" \
    >"$work/hostile.log" 2>&1
  rc=$?
  set -e
  [ "$rc" = 3 ] || { cat "$work/hostile.log"; fail "stream name $name gave exit code $rc"; }
  grep -q 'header is corrupt' "$work/hostile.log" || { cat "$work/hostile.log"; fail "no report for $name"; }
  [ "$(cat "$work/hostile/deep/app/a.txt")" = "host a" ] || fail "$name changed the host"
  left=$(cd "$work/hostile" && find . -mindepth 1 | sort | tr '\n' ' ')
  [ "$left" = "./deep ./deep.zop ./deep/app ./deep/app/a.txt ./deep/app/b ./deep/app/r.txt " ] ||
    fail "stream name $name left: $left"
done
[ -z "$(find "$work" /tmp -maxdepth 2 -name 'evil*' 2>/dev/null)" ] || fail "evil escaped"
echo "wine: hostile stream names ok"
