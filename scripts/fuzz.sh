#!/usr/bin/env bash
# Fuzz campaign: runs every fuzz target for SECONDS (default 600) on its corpus and prints,
# per target, executions per second, executions in all, corpus size and findings.
#
#   scripts/fuzz.sh [SECONDS]
#
# FUZZ_JOBS=1|2 targets at a time (default 1; the machine has two cores), FUZZ_TARGETS="a b"
# runs only those (names without _fuzz). exec/s is per second of the clock, exec/cpu-s per
# second of the target's own CPU time (about the rate on a quiet core). The fuzz flavour is
# built first (bash scripts/build.sh fuzz). Corpora live in build/fuzz/corpus-<target>, the
# folders that tests/fuzz/run.sh (the test command's short runs) uses too; the seeds of
# tests/fuzz/seeds/<name>/ are copied in. A finding (crash, leak, timeout, out of memory)
# is kept in build/fuzz/findings-<target>/ and the target is started again for the time
# left, at most 5 times. Exits 1 when anything was found.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs="${1:-600}"
jobs="${FUZZ_JOBS:-1}"
case "$secs" in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac
case "$jobs" in 1 | 2) ;; *) echo "FUZZ_JOBS is 1 or 2" >&2; exit 2 ;; esac

bash "$root/scripts/build.sh" fuzz >"$root/build/fuzz-build.log" 2>&1 \
  || { tail -30 "$root/build/fuzz-build.log"; exit 2; }
out="$root/build/fuzz"

targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
  for t in $FUZZ_TARGETS; do targets+=("${t%_fuzz}_fuzz"); done
else
  for bin in "$out"/*_fuzz; do [ -f "$bin" ] && targets+=("$(basename "$bin")"); done
fi

# One target for the whole time; writes build/fuzz/campaign-<target>.txt:
# "runs seconds cpu-seconds corpus-files corpus-kb findings".
run_target() {
  local name=$1 bin="$out/$1" corpus="$out/corpus-$1" found="$out/findings-$1"
  local log="$out/$1.campaign.log" seeds="$root/tests/fuzz/seeds/${1%_fuzz}"
  [ -x "$bin" ] || { echo "no target $name" >&2; return 1; }
  mkdir -p "$corpus" "$found"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  local start end left runs=0 starts=0 n cpu times="$out/$1.campaign.times"
  start=$(date +%s)
  end=$((start + secs))
  : >"$log"
  : >"$times"
  while left=$((end - $(date +%s))) && [ "$left" -ge 5 ] && [ "$starts" -lt 6 ]; do
    starts=$((starts + 1))
    # CPU time as well: on a busy machine the wall-clock rate says little about the target.
    /usr/bin/time -a -o "$times" -f "%U %S" \
      "$bin" -max_total_time="$left" -max_len=65536 -rss_limit_mb=2048 -timeout=25 \
      -print_final_stats=1 -artifact_prefix="$found/" "$corpus" >>"$log" 2>&1 && break
    # libFuzzer ends on its first finding; go on with the time left.
  done
  for n in $(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log"); do
    runs=$((runs + n))
  done
  cpu=$(awk '/^[0-9.]+ [0-9.]+$/ { s += $1 + $2 } END { printf "%d", s + 0.5 }' "$times")
  echo "$runs $(($(date +%s) - start)) $cpu $(find "$corpus" -type f | wc -l)" \
    "$(du -sk "$corpus" | cut -f1) $(find "$found" -type f | wc -l)" >"$out/campaign-$name.txt"
}

echo "fuzz campaign: ${#targets[@]} targets, ${secs}s each, $jobs at a time"
running=0
for t in "${targets[@]}"; do
  rm -f "$out/campaign-$t.txt"
  echo "  start $t ($(date -u +%H:%M:%S))"
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

status=0
printf '%-20s %9s %11s %12s %8s %10s  %s\n' target exec/s exec/cpu-s executions corpus \
  "corpus KB" findings
for t in "${targets[@]}"; do
  if [ ! -f "$out/campaign-$t.txt" ]; then
    printf '%-20s %s\n' "$t" "did not run"
    status=1
    continue
  fi
  read -r runs took cpu files kb found <"$out/campaign-$t.txt"
  list=none
  if [ "$found" -gt 0 ]; then
    list=$(cd "$out/findings-$t" && ls | tr '\n' ' ')
    status=1
  fi
  printf '%-20s %9d %11d %12d %8d %10d  %s\n' "$t" $((runs / (took > 0 ? took : 1))) \
    $((runs / (cpu > 0 ? cpu : 1))) "$runs" "$files" "$kb" "$list"
done
[ "$status" -eq 0 ] || echo "findings are in build/fuzz/findings-<target>/ (logs: build/fuzz/<target>.campaign.log)"
exit "$status"
