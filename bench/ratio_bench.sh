#!/usr/bin/env bash
# Size bench: an installer-like payload built from this machine's files in a fixed order,
# packed by zop and by its peers in one run. Prints per part and in total the sizes, the
# ratios against xz -9 (the reference), the bytes of zop's archive headers beside its packed
# data, the CPU times (user+sys) of packing and testing and the wall time of packing (zop
# with a thread per core, the peers with one),
# with the peak memory of packing. Not part of the tests.
#   parts: bin   x86-64 PE DLLs of wine's 64-bit Windows libraries (~37 MB)
#          docs  Debian's documentation, /usr/share/doc (~12.5 MB)
#          icons icon themes, /usr/share/icons (~10.6 MB)
#          mo    message catalogs from /usr/share/locale (~4.1 MB)
# Usage: bench/ratio_bench.sh
# Env: RATIO_BENCH_BUILD build folder with zop (default build/host),
#      RATIO_BENCH_DIR scratch folder (default a temporary one, removed at the end),
#      RATIO_BENCH_PARTS parts to run (default "bin docs icons mo"),
#      RATIO_BENCH_ZOP extra zop runs as NAME=OPTIONS;... (each becomes one more column).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${RATIO_BENCH_BUILD:-$root/build/host}"
zop="$build/zop"
work="${RATIO_BENCH_DIR:-/tmp/ratio_bench.$$}"
parts=(${RATIO_BENCH_PARTS:-bin docs icons mo})
[ -x "$zop" ] || { echo "no $zop: run scripts/build.sh host first" >&2; exit 1; }
export LC_ALL=C

need() {
  local missing=()
  command -v xz >/dev/null || missing+=(xz-utils)
  command -v zstd >/dev/null || missing+=(zstd)
  [ -x /usr/bin/time ] || missing+=(time)
  [ -d /usr/lib/x86_64-linux-gnu/wine/x86_64-windows ] || missing+=(wine64)
  [ -d /usr/share/icons/hicolor ] || missing+=(hicolor-icon-theme)
  [ -d /usr/share/icons/Adwaita ] || missing+=(adwaita-icon-theme)
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}
need

mkdir -p "$work"
[ -n "${RATIO_BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT

# Copies the listed files (sorted, one per line on stdin) into $work/PART until about
# LIMIT bytes; only files of MIN to MAX bytes are taken. The relative paths are kept.
collect() {
  local part="$1" base="$2" limit="$3" min="$4" max="$5" total=0 size f
  rm -rf "${work:?}/$part"
  mkdir -p "$work/$part"
  while IFS= read -r f; do
    [ -f "$base/$f" ] && [ ! -L "$base/$f" ] || continue
    size=$(stat -c %s "$base/$f")
    [ "$size" -ge "$min" ] && [ "$size" -le "$max" ] || continue
    mkdir -p "$work/$part/$(dirname "$f")"
    cp "$base/$f" "$work/$part/$f"
    total=$((total + size))
    [ "$total" -lt "$limit" ] || break
  done
  cat >/dev/null  # the rest of the list, so that its writer ends normally
}
dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
for p in "${parts[@]}"; do
  case "$p" in
    bin) (cd "$dlls" && ls -1 | grep '\.dll$' | sort) | collect bin "$dlls" 37000000 262144 2097152 ;;
    docs) (cd /usr/share/doc && find . -type f | sort) | collect docs /usr/share/doc 12500000 1 1048576 ;;
    icons) (cd /usr/share/icons && find . -type f | sort) | collect icons /usr/share/icons 10600000 1 1048576 ;;
    mo) (cd /usr/share/locale && find . -type f -name '*.mo' | sort) | collect mo /usr/share/locale 4100000 1 1048576 ;;
    *) echo "unknown part $p" >&2; exit 2 ;;
  esac
  # One stream for the stream compressors: a tar with fixed names, order and times.
  tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$work/$p" -cf "$work/$p.tar" .
done

# Runs a command under /usr/bin/time; sets T (user+sys seconds), W (wall seconds) and M
# (peak RSS, KiB).
timed() {
  /usr/bin/time -f '%U %S %e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; return 1; }
  read -r u s W M <"$work/time"
  T=$(echo "$u + $s" | bc)
}

# Columns: name, pack command (packs $src into $out), test command ($out).
declare -a names packs tests
add() { names+=("$1"); packs+=("$2"); tests+=("$3"); }
add "zop -m5 -s" 'rm -f "$out"; "$zop" a -m5 -s "$out" "$src"/*' '"$zop" t "$out"'
add "zop -m5 -s -c auto" 'rm -f "$out"; "$zop" a -m5 -s -c auto "$out" "$src"/*' '"$zop" t "$out"'
add "zop sfx default" 'rm -f "$out"; "$zop" sfx -o "$out" "$src"/*' '"$zop" t "$out"'
IFS=';' read -r -a extra <<<"${RATIO_BENCH_ZOP:-}"
for e in "${extra[@]}"; do
  [ -n "$e" ] || continue
  add "zop ${e#*=}" "rm -f \"\$out\"; \"\$zop\" a ${e#*=} \"\$out\" \"\$src\"/*" '"$zop" t "$out"'
done
add "xz -9" 'xz -9 -T1 -c "$src.tar" >"$out"' 'xz -t "$out"'
add "zstd -19 --long=27" 'zstd -q -19 --long=27 -T1 -f "$src.tar" -o "$out"' 'zstd -q -t --long=27 "$out"'
add "gzip -9" 'gzip -9 -c "$src.tar" >"$out"' 'gzip -t "$out"'
ref=3  # index of xz -9 among the columns
for ((i = 0; i < ${#names[@]}; i++)); do [ "${names[$i]}" = "xz -9" ] && ref=$i; done

declare -A size ptime pwall ttime mem head
for p in "${parts[@]}"; do
  src="$work/$p"
  for ((i = 0; i < ${#names[@]}; i++)); do
    out="$work/$p.out$i"
    [[ "${names[$i]}" != "zop sfx"* ]] || out="$out.exe"
    timed bash -c "zop='$zop' src='$src' out='$out'; ${packs[$i]}"
    ptime[$p,$i]=$T
    pwall[$p,$i]=$W
    mem[$p,$i]=$M
    size[$p,$i]=$(stat -c %s "$out")
    # The archive's headers: what is not packed data (names, sizes, times of every entry,
    # stored as they are by the format; the stream compressors pack the tar's headers).
    if [[ "${names[$i]}" == "zop -"* ]]; then
      packed=$("$zop" lt "$out" | awk -F'\t' '{s += $3} END {print s + 0}')
      head[$p,$i]=$((size[$p,$i] - packed))
    fi
    timed bash -c "zop='$zop' out='$out'; ${tests[$i]}"
    ttime[$p,$i]=$T
    rm -f "$out"
  done
done

echo "zop packs with one thread per core: $(nproc) here (-mt); the peers with one (-T1)"
echo "payload: $(for p in "${parts[@]}"; do printf '%s %s files %s bytes; ' "$p" \
  "$(find "$work/$p" -type f | wc -l)" "$(stat -c %s "$work/$p.tar")"; done)"
printf '%-22s' "bytes (ratio vs xz -9)"
for p in "${parts[@]}" total; do printf ' %24s' "$p"; done
echo
for ((i = 0; i < ${#names[@]}; i++)); do
  printf '%-22s' "${names[$i]}"
  sum=0 refsum=0
  for p in "${parts[@]}"; do
    sum=$((sum + size[$p,$i]))
    refsum=$((refsum + size[$p,$ref]))
    printf ' %15s (%6.3f)' "${size[$p,$i]}" "$(echo "${size[$p,$i]} / ${size[$p,$ref]}" | bc -l)"
  done
  printf ' %15s (%6.3f)\n' "$sum" "$(echo "$sum / $refsum" | bc -l)"
done
echo
printf '%-22s' "headers, data (ratio)"
for p in "${parts[@]}" total; do printf ' %24s' "$p"; done
echo
for ((i = 0; i < ${#names[@]}; i++)); do
  [[ "${names[$i]}" == "zop -"* ]] || continue
  printf '%-22s' "${names[$i]}"
  hs=0 ds=0 refsum=0
  for p in "${parts[@]}"; do
    h=${head[$p,$i]} d=$((size[$p,$i] - head[$p,$i]))
    hs=$((hs + h)) ds=$((ds + d)) refsum=$((refsum + size[$p,$ref]))
    printf ' %8s %8s (%5.3f)' "$h" "$d" "$(echo "$d / ${size[$p,$ref]}" | bc -l)"
  done
  printf ' %8s %8s (%5.3f)\n' "$hs" "$ds" "$(echo "$ds / $refsum" | bc -l)"
done
echo "(headers: bytes of the archive outside packed data; data: packed data alone, its ratio to"
echo " the reference's whole output)"
echo
printf '%-22s %12s %12s %16s %12s %14s\n' "s, all parts" "pack CPU" "pack wall" "(wall vs xz -9)" \
  "test CPU" "pack peak KiB"
refwall=0
for p in "${parts[@]}"; do refwall=$(echo "$refwall + ${pwall[$p,$ref]}" | bc); done
for ((i = 0; i < ${#names[@]}; i++)); do
  pt=0 pw=0 tt=0 mm=0
  for p in "${parts[@]}"; do
    pt=$(echo "$pt + ${ptime[$p,$i]}" | bc)
    pw=$(echo "$pw + ${pwall[$p,$i]}" | bc)
    tt=$(echo "$tt + ${ttime[$p,$i]}" | bc)
    [ "${mem[$p,$i]}" -le "$mm" ] || mm=${mem[$p,$i]}
  done
  printf '%-22s %12s %12s %16.3f %12s %14s\n' "${names[$i]}" "$pt" "$pw" \
    "$(echo "$pw / $refwall" | bc -l)" "$tt" "$mm"
done
echo
printf '%-22s' "pack CPU s per part"
for p in "${parts[@]}"; do printf ' %10s' "$p"; done
echo
for ((i = 0; i < ${#names[@]}; i++)); do
  printf '%-22s' "${names[$i]}"
  for p in "${parts[@]}"; do printf ' %10s' "${ptime[$p,$i]}"; done
  echo
done
