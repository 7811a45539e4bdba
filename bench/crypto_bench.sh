#!/usr/bin/env bash
# Key derivation and AES-128-CBC decryption against openssl, measured in one run.
# Usage: bench/crypto_bench.sh [build-folder]   (a Release build with -DZOP_BENCH=ON)
# Derivation: our time against the time openssl's SHA-1 needs for the same byte count
# (its 16 KiB-buffer throughput, the most favourable for it). Decryption: our MB/s over
# 64 KiB reads against openssl's aes-128-cbc decryption on 16 KiB buffers.
# Both sides are measured several times in CPU time (the machine may be shared; set
# ZOP_BENCH_WALL=1 for wall-clock openssl figures) and the best figure of each is taken.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host-bench}
bin=$build/crypto_bench
[ -x "$bin" ] || { echo "no $bin: build target crypto_bench with -DZOP_BENCH=ON" >&2; exit 1; }
command -v openssl >/dev/null || { echo "openssl not found" >&2; exit 1; }

best_openssl() {  # best bytes/second of three runs: args = OPENSSL_ia32cap, speed arguments
  local cap=$1 best=0 v
  shift
  for _ in 1 2 3; do
    v=$(env ${cap:+OPENSSL_ia32cap=$cap} openssl speed ${ZOP_BENCH_WALL:+-elapsed} -bytes 16384 -seconds 1 -mr "$@" 2>/dev/null |
        awk -F: '/^\+F:/ {print $NF}' | tail -1)
    best=$(awk -v a="$best" -v b="$v" 'BEGIN {print (b > a) ? b : a}')
  done
  echo "$best"
}

ours=$("$bin" 5)
sha=$(best_openssl "" -evp sha1)
aes=$(best_openssl "" -evp aes-128-cbc -decrypt)
# Peers for our portable paths: openssl with its SHA and AES instructions masked off.
sha_plain=$(best_openssl ":~0x20000000" -evp sha1)
aes_plain=$(best_openssl "~0x200000200000000" -evp aes-128-cbc -decrypt)
echo "$ours"
echo "openssl_sha1_bytes_per_second $sha"
echo "openssl_aes_cbc_decrypt_bytes_per_second $aes"
echo "openssl_sha1_no_sha_ext_bytes_per_second $sha_plain"
echo "openssl_aes_cbc_decrypt_no_aesni_bytes_per_second $aes_plain"
echo
echo "$ours" | awk -v sha="$sha" -v aes="$aes" -v shap="$sha_plain" -v aesp="$aes_plain" '
  { v[$1] = $2 }
  END {
    split("short long long_old", names, " ")
    for (i = 1; i <= 3; i++) {
      n = names[i]; t = v["derive_" n "_seconds"]; b = v["derive_" n "_bytes"]
      printf "derivation %-9s %7.1f ms  openssl sha1, same bytes %7.1f ms  ratio %.2f (target <= 1.5)\n",
             n, t * 1000, b / sha * 1000, t / (b / sha)
    }
    t = v["derive_short_portable_seconds"]; b = v["derive_short_portable_bytes"]
    printf "derivation short, portable sha1 %7.1f ms  openssl sha1 without SHA instructions %7.1f ms  ratio %.2f\n",
           t * 1000, b / shap * 1000, t / (b / shap)
    printf "sha1 hardware %8.1f MB/s (openssl %8.1f)  portable %8.1f MB/s (openssl without SHA instructions %8.1f)\n",
           v["sha1_hw_bytes_per_second"] / 1e6, sha / 1e6,
           v["sha1_portable_bytes_per_second"] / 1e6, shap / 1e6
    printf "aes-128-cbc decrypt %8.1f MB/s  openssl %8.1f MB/s  ratio %.2f (target >= 0.5)\n",
           v["aes_cbc_decrypt_hw_bytes_per_second"] / 1e6, aes / 1e6,
           v["aes_cbc_decrypt_hw_bytes_per_second"] / aes
    printf "aes-128-cbc decrypt, table path %8.1f MB/s  openssl without AES-NI %8.1f MB/s  ratio %.2f\n",
           v["aes_cbc_decrypt_table_bytes_per_second"] / 1e6, aesp / 1e6,
           v["aes_cbc_decrypt_table_bytes_per_second"] / aesp
  }'
