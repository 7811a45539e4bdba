#!/usr/bin/env bash
# Runs every built fuzz target briefly (FUZZ_SECONDS each, default 20) on its seed corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
secs="${FUZZ_SECONDS:-20}"
shopt -s nullglob
for bin in "$root"/build/fuzz/*_fuzz; do
  [ -f "$bin" ] || continue  # the corpus folders of earlier runs match the pattern too
  name=$(basename "$bin")
  corpus="$root/build/fuzz/corpus-$name"
  mkdir -p "$corpus"
  seeds="$root/tests/fuzz/seeds/${name%_fuzz}"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  echo "fuzz $name for ${secs}s"
  "$bin" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 "$corpus" >"$root/build/fuzz/$name.log" 2>&1 \
    || { tail -50 "$root/build/fuzz/$name.log"; exit 1; }
done
