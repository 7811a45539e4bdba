#!/usr/bin/env bash
# Lists every include that goes against the floor order and fails when there is one.
# Floors from the ground up: core, fsys, crypto, codec, archive, unpack and encode
# (siblings), extract and script (siblings), pack, shell and installer (siblings), console. A folder includes only from its own
# floor and the floors below it; tools/, tests/ and bench/ may include anything.
# Usage: scripts/check_floors.sh [root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
declare -A allowed=(
  [core]="core"
  [fsys]="core fsys"
  [crypto]="core fsys crypto"
  [codec]="core fsys crypto codec"
  [archive]="core fsys crypto codec archive"
  [unpack]="core fsys crypto codec unpack"
  [encode]="core fsys crypto codec encode"
  [extract]="core fsys crypto codec archive unpack extract"
  [script]="core fsys crypto codec archive unpack script"
  [pack]="core fsys crypto codec archive unpack encode extract pack"
  [shell]="core fsys crypto codec archive unpack extract script shell"
  [installer]="core fsys crypto codec archive unpack encode extract script installer"
  [console]="core fsys crypto codec archive unpack encode extract script pack shell installer console"
)
bad=0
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
  echo "floor check: includes against the order (core, fsys, crypto, codec, archive|unpack|encode, extract|script, pack|shell|installer, console)" >&2
  exit 1
fi
echo "floor check: every include follows the floor order"
