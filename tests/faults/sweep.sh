#!/usr/bin/env bash
# The fault sweep: each scenario runs once with its n-th fault point failing, for
# n = 1, 2, 3 ... until a run completes without reaching the fault (core/fault_point.h:
# every open, read, write, seek, close, rename, folder, time/attribute change, heap
# allocation and random draw of the file layer is a point). Every run must end cleanly:
#  - an exit code of the tool's set, not 0 where a fault was hit unless the run really
#    recovered (every extracted file whole and equal, a written archive that tests; a test
#    passes only where the failed call touched no data),
#  - a message that names the file the failed call concerned (or "memory" for the heap),
#  - no output file that is not whole: an extracted file differs from its source only
#    when its name was reported; a failed zop a / zop sfx leaves the old archive
#    byte for byte as it was and no temporary file (a source that cannot be opened or
#    read is left out of an archive that is still written, with exit code 6 and its name),
#  - no sanitizer report.
# Prints per scenario how many points were reached. Needs a build with the injector
# (scripts/build.sh host-asan). With ZOP_SWEEP_ZOPX=zopx_faults.exe (the win64 flavour's
# extractor on the engine built with the injector) the scenarios wx-* run it under wine64.
# Usage: tests/faults/sweep.sh [ZOP] [SCENARIO...]   (default: build/host-asan/zop, the
#        host scenarios)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
zop=$(realpath "${1:-$root/build/host-asan/zop}")
shift || true
export ASAN_OPTIONS="detect_leaks=1:exitcode=99:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=99"
unset ZOP_FAULT ZOP_FAULT_LOG ZOP_PASSWORD

work=$(mktemp -d "${TMPDIR:-/tmp}/zop-faults.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}

# --- the sources and the archives read by the extraction scenarios --------------------
make_sources() {
  mkdir -p src/app/bin src/app/docs/deep src/app/empty-folder
  local i
  for i in $(seq 1 400); do echo "line $i of the read-me: installing, options and notes $((i * i % 97))"; done \
    >src/app/docs/readme.txt
  head -c 40000 "$zop" >src/app/bin/code.bin            # x86 code: the filter's case
  head -c 30000 /dev/urandom >src/app/bin/random.bin
  : >src/app/docs/empty.txt
  printf 'deep\n' >src/app/docs/deep/leaf.txt
  printf 'Title=Faults\nSilent=1\n' >script.txt
  printf 'a stream of the read-me\n' >stream.txt
  # A self-relative security descriptor: revision 1, control 0x8004 (self-relative, DACL
  # present), no owner, group or DACL bytes.
  printf '\x01\x00\x04\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >acl.bin
}

pack() {  # pack NAME OPTIONS...
  local name=$1
  shift
  (cd src && "$zop" a "$@" "$work/$name" app) >/dev/null 2>pack.err || {
    cat pack.err >&2
    echo "cannot make $name" >&2
    exit 1
  }
}

make_archives() {
  pack lz.zop -m3 -z "$work/script.txt" --stream app/docs/readme.txt note "$work/stream.txt" \
    --acl app/bin/code.bin "$work/acl.bin"
  pack ppm.zop -m3 -c ppm -s
  pack filters.zop -m5 -s -c auto
  pack enc.zop -m3 -hp secret -z "$work/script.txt"
  pack vol.zop -m1 -s -v 24k -z "$work/script.txt"
  pack old.zop -m0        # what zop a and zop sfx replace
}

# --- the programs under test ----------------------------------------------------------
zopx=${ZOP_SWEEP_ZOPX:-}
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | sed 's|/|\\|g')"; }

# extract_with HOST|WINDOWS ARCHIVE [OPTIONS...]: into the folder out (zop x, or zopx.exe
# under wine64 with Windows names).
extract_with() {
  local system=$1 archive=$2
  shift 2
  if [ "$system" = windows ]; then
    ZOP_FAULT_LOG=$(winpath "$work/fault.log") "$root/scripts/wine.sh" "$zopx" -y "$@" \
      -o "$(winpath "$work/out")" "$(winpath "$work/$archive")"
  else
    "$zop" x -y "$@" -o out "$archive"
  fi
}

# --- one run -------------------------------------------------------------------------
# run_one N COMMAND...: runs with the N-th point failing (0: none); sets rc, hit and err.
run_one() {
  local n=$1
  shift
  rm -f fault.log
  if [ "$n" -gt 0 ]; then
    ZOP_FAULT=$n ZOP_FAULT_LOG="$work/fault.log" "$@" >out.txt 2>err.txt </dev/null
  else
    "$@" >out.txt 2>err.txt </dev/null
  fi
  rc=$?
  hit=$(grep -m1 '^hit ' fault.log 2>/dev/null || true)
  err=$(cat err.txt out.txt)
}

# The checks every run shares: the exit code, sanitizers, and a message naming the file.
check_common() {  # check_common SCENARIO N
  local what="$1 n=$2"
  if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' err.txt; then
    fail "$what: sanitizer report"; sed -n 1,30p err.txt >&2; return
  fi
  case $rc in 0 | 1 | 2 | 3 | 5 | 6 | 8 | 9) ;; *) fail "$what: exit code $rc"; sed -n 1,10p err.txt >&2 ;; esac
  [ -n "$hit" ] && [ $rc -ne 0 ] || return
  local kind name base
  kind=$(echo "$hit" | cut -d' ' -f2)
  name=$(echo "$hit" | cut -d' ' -f3-)
  base=${name##*/}
  base=${base##*\\}
  [[ $base =~ ^\.(.+)\.[A-Za-z0-9]{6}$ ]] && base=${BASH_REMATCH[1]}   # a temporary file: its target
  if [ "$kind" = alloc ]; then
    echo "$err" | grep -qi 'memory' || fail "$what: $hit: no memory message: $err"
  elif [ "$name" != - ] && [ -n "$base" ]; then
    echo "$err" | grep -qF -- "$base" || fail "$what: $hit: the message does not name $base: $err"
  elif [ -z "$err" ]; then
    fail "$what: $hit: no message"
  fi
}

# Every extracted file is whole and equal to its source unless its name was reported.
check_extracted() {  # check_extracted SCENARIO N OUTDIR
  local what="$1 n=$2" out=$3 f rel
  [ -d "$out" ] || return 0
  while IFS= read -r -d '' f; do
    rel=${f#"$out"/}
    if [ ! -f "src/$rel" ]; then
      [[ $rel == *note ]] && continue   # a stream stored as host:stream
      fail "$what: unexpected file $rel"
    elif ! cmp -s "$f" "src/$rel"; then
      echo "$err" | grep -qF -- "${rel##*/}" || fail "$what: $rel differs and was not reported"
    fi
  done < <(find "$out" -type f -print0)
}

# The run was complete: every source file came out equal.
check_all_extracted() {  # check_all_extracted SCENARIO OUTDIR
  local f rel
  while IFS= read -r -d '' f; do
    rel=${f#src/}
    cmp -s "$f" "$2/$rel" || fail "$1: $rel missing or different after a complete run"
  done < <(find src/app -type f -print0)
}

# --- the scenarios -----------------------------------------------------------------------
# sweep NAME PREPARE AFTER_FAULT AFTER_CLEAN COMMAND...: the loop of every scenario: for
# n = 1, 2, 3 ... PREPARE, then COMMAND with the n-th point failing, the common checks,
# and AFTER_FAULT NAME N while a point fails; AFTER_CLEAN NAME for the run that reaches
# none ends the scenario.
sweep() {
  local name=$1 prepare=$2 after_fault=$3 after_clean=$4
  shift 4
  local n=1
  while :; do
    $prepare
    run_one $n "$@"
    # wine64 now and then fails to start a program at all (exit 1, no word from it, no
    # point reached): that run is repeated.
    if [ "$1 $2" = "extract_with windows" ] && [ -z "$hit" ] && [ $rc -ne 0 ] &&
      ! grep -q . fault.log 2>/dev/null; then
      echo "($name n=$n: the program did not start under wine64, exit $rc; once more)"
      $prepare
      run_one $n "$@"
    fi
    check_common "$name" $n
    if [ -z "$hit" ]; then
      [ $rc -eq 0 ] || fail "$name: the run without a fault ended with $rc: $err"
      $after_clean "$name"
      break
    fi
    $after_fault "$name" $n
    n=$((n + 1))
  done
  echo "$name: $((n - 1)) points"
}

# Extraction into a fresh folder: what came out is whole or reported; a run that says
# nothing went wrong (exit 0) really recovered: everything came out.
fresh_out() { rm -rf out; }
extracted_after_fault() {
  if [ $rc -eq 0 ]; then
    check_all_extracted "$1 n=$2: $hit: exit 0 but" out
  else
    check_extracted "$1" "$2" out
  fi
}
extracted_all() { check_all_extracted "$1" out; }

# zop t: a fault never passes as a good test, unless the failed call touched no data
# (metadata, a close).
nothing() { :; }
test_after_fault() {
  [ $rc -ne 0 ] || [[ $hit =~ ^hit\ (setmeta|close|makefolder|rename) ]] ||
    fail "$1 n=$2: $hit: the test passed: $err"
}

# zop a or zop sfx replacing an old archive dest/$target; the folder must hold nothing
# else afterwards.
old_archive_in_place() {
  mkdir -p dest
  rm -rf dest/* dest/.[!.]*
  cp old.zop "dest/$target"
}
archive_tests() {  # archive_tests WHAT
  "$zop" t ${ZOP_PASSWORD:+-p "$ZOP_PASSWORD"} "dest/$target" >/dev/null 2>&1 || fail "$1"
}
nothing_left_beside() {
  local left
  left=$(cd dest && ls -A | grep -vE "^${target%.*}\.(zop|exe|z[0-9][0-9])$" || true)
  [ -z "$left" ] || fail "$1: left behind: $left"
}
written_after_fault() {
  nothing_left_beside "$1 n=$2"
  if [ $rc -ne 0 ] && ! cmp -s old.zop "dest/$target"; then
    # Only an input that could not be read may be left out of an archive that is kept
    # (exit 6 or 1, the input named); anything else leaves the old archive as it was.
    [[ $rc =~ ^(1|6)$ && $hit =~ ^hit\ (open|read)\  ]] ||
      fail "$1 n=$2: $hit: exit $rc and the old archive changed"
    archive_tests "$1 n=$2: $hit: exit $rc and the archive kept does not test"
  elif [ $rc -eq 0 ]; then
    archive_tests "$1 n=$2: $hit: exit 0 and the archive does not test"
  fi
}
written_whole() {
  nothing_left_beside "$1"
  archive_tests "$1: the complete archive does not test"
}

extract_scenario() {  # extract_scenario NAME HOST|WINDOWS ARCHIVE [OPTIONS...]
  local name=$1
  shift
  sweep "$name" fresh_out extracted_after_fault extracted_all extract_with "$@"
}
test_scenario() {  # test_scenario NAME ARCHIVE [OPTIONS...]
  local name=$1 archive=$2
  shift 2
  sweep "$name" nothing test_after_fault nothing "$zop" t "$@" "$archive"
}
write_scenario() {  # write_scenario NAME TARGET COMMAND...
  local name=$1
  target=$2
  shift 2
  sweep "$name" old_archive_in_place written_after_fault written_whole "$@"
}

ZOP_FAULT_LOG="$work/count.log" "$zop" t "$work/nothing.zop" >/dev/null 2>&1
grep -q '^points [1-9]' count.log 2>/dev/null || {
  echo "$zop reaches no fault point: build it with the injector (scripts/build.sh host-asan)" >&2
  exit 2
}
make_sources
make_archives

scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(x-lz t-lz x-ppm x-filters t-filters x-enc t-enc x-vol t-vol
                                         a-solid a-enc-vol sfx a-threads)
start=$SECONDS
for s in "${scenarios[@]}"; do
  case $s in
    x-lz) extract_scenario "$s" host lz.zop ;;
    t-lz) test_scenario "$s" lz.zop ;;
    x-ppm) extract_scenario "$s" host ppm.zop ;;
    x-filters) extract_scenario "$s" host filters.zop ;;
    t-filters) test_scenario "$s" filters.zop ;;
    x-enc) extract_scenario "$s" host enc.zop -p secret ;;
    t-enc) test_scenario "$s" enc.zop -p secret ;;
    x-vol) extract_scenario "$s" host vol.zop ;;
    wx-filters) extract_scenario "$s" windows filters.zop ;;
    wx-enc) extract_scenario "$s" windows enc.zop -p secret ;;
    wx-vol) extract_scenario "$s" windows vol.zop ;;
    t-vol) test_scenario "$s" vol.zop ;;
    a-solid) write_scenario "$s" new.zop bash -c "cd src && exec '$zop' a -mt1 -m3 -s -z '$work/script.txt' '$work/dest/new.zop' app" ;;
    a-enc-vol) ZOP_PASSWORD=secret write_scenario "$s" new.zop bash -c \
      "cd src && exec '$zop' a -mt1 -m2 -c auto -hp - -v 20k '$work/dest/new.zop' app" ;;
    sfx) write_scenario "$s" setup.exe bash -c \
      "cd src && exec '$zop' sfx -mt1 -m5 -z '$work/script.txt' -o '$work/dest/setup.exe' app" ;;
    # Two threads: which thread reaches a point first is not fixed, so the points are
    # numbered differently from run to run; every run must still end cleanly.
    a-threads) write_scenario "$s" new.zop bash -c \
      "cd src && exec '$zop' a -mt2 -m5 -s -c auto -mo 8 '$work/dest/new.zop' app" ;;
    *) echo "unknown scenario $s" >&2; exit 2 ;;
  esac
done
echo "fault sweep: ${#scenarios[@]} scenarios in $((SECONDS - start)) s, $failures failures"
[ $failures -eq 0 ]
