#!/usr/bin/env bash
# Lists every include that goes against the floors and fails when there is one. The floors
# and what each may include are declared once, in cmake/floors.cmake (the build makes its
# libraries from the same list): a folder includes from its own floor and the floors its
# entry names, and those lie on lower levels. tools/, tests/ and bench/ may include anything.
# Usage: scripts/check_floors.sh [root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
list="$root/cmake/floors.cmake"
declare -A allowed=() level=()

# Levels: the lines between "set(ZOP_FLOOR_LEVELS" and ")", quotes dropped.
n=0
while IFS= read -r line; do
  for floor in ${line//\"/}; do level[$floor]=$n; done
  n=$((n + 1))
done < <(sed -n '/^set(ZOP_FLOOR_LEVELS/,/^)/{/^set(\|^)/d;p}' "$list")
# Uses: "set(ZOP_FLOOR_<floor>_USES a b c)".
bad=0
while read -r floor uses; do
  allowed[$floor]="$floor $uses"
  for used in $uses; do
    if [ -z "${level[$used]+x}" ] || [ "${level[$used]}" -ge "${level[$floor]:-0}" ]; then
      echo "floor check: cmake/floors.cmake: $floor uses $used, which is not below it"
      bad=1
    fi
  done
done < <(sed -n 's/^set(ZOP_FLOOR_\([a-z0-9_]*\)_USES *\([^)]*\))$/\1 \2/p' "$list")
[ ${#allowed[@]} -gt 0 ] || { echo "floor check: no floors read from $list" >&2; exit 2; }

for floor in "${!allowed[@]}"; do
  [ -d "$root/$floor" ] || continue
  while IFS= read -r line; do
    file="${line%%:*}"
    rest="${line#*:}"
    number="${rest%%:*}"
    target=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/.*/\1/p' <<<"${rest#*:}")
    [ -n "$target" ] || continue
    [ -n "${allowed[$target]+x}" ] || continue  # not a floor (system or test folders)
    case " ${allowed[$floor]} " in
      *" $target "*) ;;
      *) echo "floor check: ${file#"$root"/}:$number: $floor includes $target"; bad=1 ;;
    esac
  done < <(grep -rn --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$floor" || true)
done
if [ "$bad" -ne 0 ]; then
  echo "floor check: includes against the floors of cmake/floors.cmake" >&2
  exit 1
fi
echo "floor check: every include follows the floors (${#allowed[@]} floors)"
