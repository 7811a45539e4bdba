#!/usr/bin/env bash
# A file of more than 4 GB through both modules: an installer of a 4.5 GB file (real bytes
# and random blocks among zeros) made by zop sfx, run silently by the x86_64 twin under
# wine64 and by the shipped i686 module under the emulated 32-bit wine; each installed file
# is compared byte for byte with its source. Not part of the test command (several minutes,
# about 15 GB of disk while it runs).
# Usage: tests/scale/large_install.sh   (after scripts/build.sh host win32 win64; the
# emulated wine's i386 tree as for tests/wine/run32.sh)
# Env: LARGE_INSTALL_DIR scratch folder (default /var/tmp/zop-large-install, removed at the end).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${LARGE_INSTALL_PASS:-}" ]; then
  set -e
  scratch="${LARGE_INSTALL_DIR:-/var/tmp/zop-large-install}"
  mkdir -p "$scratch/app"
  big="$scratch/app/big.bin"
  if [ ! -s "$big" ]; then
    truncate -s 4608M "$big"
    for ((at = 0; at < 4608; at += 64)); do
      dd if=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/shell32.dll of="$big" bs=1M seek=$at \
        conv=notrunc status=none
      dd if=/dev/urandom of="$big" bs=1M count=1 seek=$((at + 40)) conv=notrunc status=none
    done
    echo "small file beside the large one" >"$scratch/app/small.txt"
  fi
  set +e
  rc=0
  LARGE_INSTALL_PASS=1 LARGE_INSTALL_DIR="$scratch" bash "$0" || rc=1
  LARGE_INSTALL_PASS=1 LARGE_INSTALL_DIR="$scratch" ZOP_WINE32=1 bash "$0" || rc=1
  rm -rf "$scratch"
  exit $rc
fi

source "$here/../wine/common.sh"
need "large install" "$win/zopsfx.exe" "$win/zopdrive.exe"
name=$([ "${ZOP_WINE32:-}" = 1 ] && echo i686 || echo x86_64)
out="$win/large-install"
rm -rf "$out" "$drive_c/zbig"
mkdir -p "$out"
payload="$LARGE_INSTALL_DIR/app"
start=$SECONDS
sfx "$name" $'Path=C:\\zbig\\'"$name"$'\nSilent=1\nOverwrite=1' -m1 -c lz
echo "== $name: installer of $(stat -c %s "$payload/big.bin") bytes made in $((SECONDS - start)) s"
[ "$failures" = 0 ] || exit 1
start=$SECONDS
drive_limit=1800
drive "$name" -- /s
echo "== $name: installed in $((SECONDS - start)) s"
expect "$out/$name.log" '^EXIT 0$'
dest="$drive_c/zbig/$name/app"
cmp "$payload/big.bin" "$dest/big.bin" || fail "big.bin differs from its source"
cmp "$payload/small.txt" "$dest/small.txt" || fail "small.txt differs from its source"
rm -rf "$drive_c/zbig" "$out"
if [ "$failures" = 0 ]; then echo "== $name: the 4.5 GB file installed bit-exact"; fi
[ "$failures" = 0 ]
