# Shared set-up of the fail-fast zopx scripts (extract_tests.sh, metadata_tests.sh), sourced
# with a label: the host zop, the Windows extractor zopx.exe under scripts/wine.sh, a work
# folder removed at exit (kept with KEEP_WORK=1), and fail, which ends the script.
# Usage: source zopx_common.sh LABEL
zopx_label=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
host="${ZOP_HOST_BUILD:-$root/build/host-asan}"
[ -x "$host/zop" ] || host="$root/build/host"
zop="$host/zop"
zopx="${ZOP_WIN64_BUILD:-$root/build/win64}/zopx.exe"
wine() { "$root/scripts/wine.sh" "$@"; }
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | sed 's|/|\\|g')"; }
work=$(mktemp -d "/tmp/zop-$zopx_label.XXXXXX")
[ -n "${KEEP_WORK:-}" ] || trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "wine $zopx_label test FAILED: $*" >&2; exit 1; }
