#!/usr/bin/env bash
# Configures and builds the flavours: host (release), host-asan (tests under ASan/UBSan),
# host32 (engine unit tests as 32-bit programs under qemu-i386),
# win32 (the shipped i686 module), win64 (the x86_64 twin and the wine-run tests).
# Usage: scripts/build.sh [flavour...]   (default: all four)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
flavours=("$@")
[ ${#flavours[@]} -gt 0 ] || flavours=(host host-asan win32 win64)
for f in "${flavours[@]}"; do
  dir="$root/build/$f"
  case "$f" in
    host)      args=(-DCMAKE_BUILD_TYPE=Release -DZOP_BENCH=ON -DZOP_TESTS=OFF) ;;
    host-asan) args=(-DCMAKE_BUILD_TYPE=Debug -DZOP_SANITIZE=ON -DZOP_FAULTS=ON) ;;
    host32)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-i686.cmake") ;;
    win32)     args=(-DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DZOP_TESTS=OFF) ;;
    win64)     args=(-DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake") ;;
    fuzz)      args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                     -DZOP_SANITIZE=ON -DZOP_FUZZ=ON -DZOP_TESTS=OFF) ;;
    *) echo "unknown flavour $f" >&2; exit 2 ;;
  esac
  echo "== build $f"
  cmake -S "$root" -B "$dir" "${args[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
done
# zop sfx takes its module from next to zop: copy the built modules into the host folders.
for host in "$root"/build/host "$root"/build/host-asan; do
  [ -d "$host" ] || continue
  [ -f "$root/build/win32/zopsfx.exe" ] && cp "$root/build/win32/zopsfx.exe" "$host/zopsfx32.exe"
  [ -f "$root/build/win64/zopsfx.exe" ] && cp "$root/build/win64/zopsfx.exe" "$host/zopsfx64.exe"
done
exit 0
