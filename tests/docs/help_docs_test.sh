#!/usr/bin/env bash
# The documentation against the tool, for CTest:
# - every command and option that `zop --help` and each command's help show appears in
#   the manual page and is offered by the bash completion for that command (an option on
#   a usage line for the command named there; an option of a help shared by several
#   commands for at least one of them);
# - `cmake --install` puts the manual page and the completion where man and bash look;
# - the example scripts quoted in docs/*.md are the files of examples/ that the wine tests
#   build and run;
# - the command blocks of docs/*.md marked <!-- run --> run without an error.
# Usage: help_docs_test.sh ZOP MANPAGE COMPLETION SOURCE_DIR [BUILD_DIR]
set -uo pipefail
zop=$1 man=$2 completion=$3 src=$4 build=${5:-}
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$zop" --help > "$work/main.help" || fail "zop --help exits with $?"
commands=$(sed -n 's/^  zop \([a-z]\+\) .*/\1/p' "$work/main.help")
[ -n "$commands" ] || fail "no commands found in zop --help"
for c in $commands; do
  "$zop" "$c" --help > "$work/$c.help" 2>&1 || fail "zop $c --help exits with $?"
done

# Options in the help texts: "COMMAND OPTION" for options on a usage line of COMMAND,
# "COMMANDS... : OPTION" for the other options of a help (COMMANDS: its usage lines), and
# "- OPTION" for the top-level options.
python3 - "$work" $commands > "$work/options.raw" <<'PY'
import re, sys
work, commands = sys.argv[1], sys.argv[2:]
option = re.compile(r'(?<![\w-])(--?[A-Za-z][\w-]*-?)')
def usage_line(line):
    m = re.match(r'^(?:usage:)?\s+zop (\S+)(.*)$', line)
    return (m.group(1), m.group(2)) if m else None
main = open(work + "/main.help").read().splitlines()
for line in main:
    u = usage_line(line)
    if not u:
        continue
    cmd, rest = u
    if cmd.startswith("-"):
        for o in option.findall(line): print("-", o)
    else:
        for o in option.findall(rest): print(cmd, o)
for c in commands:
    lines = open("%s/%s.help" % (work, c)).read().splitlines()
    named, body = [], []
    for i, line in enumerate(lines):
        u = usage_line(line)
        if u and (line.startswith("usage:") or (named and not body)):
            named.append(u[0])
            for o in option.findall(u[1]): print(u[0], o)
        else:
            body.append(line)
    if not named:
        print("!", c)
        continue
    for line in body:
        for o in option.findall(line):
            print(" ".join(named), ":", o)
PY
sort -u "$work/options.raw" > "$work/options.txt"
grep -q '^!' "$work/options.txt" && fail "helps without a usage line: $(sed -n 's/^! //p' "$work/options.txt" | tr '\n' ' ')"
echo "options shown by the helps: $(awk '{print $NF}' "$work/options.txt" | sort -u | tr '\n' ' ')"

# The manual page as plain text (roff escapes removed).
sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e 's/\\f[BIRP]//g' "$man" > "$work/man.txt"
has_word() { grep -qE -- "(^|[^A-Za-z0-9_-])$(printf '%s' "$1" | sed 's/[.]/\\./g')([^A-Za-z0-9_-]|$)" "$2"; }

# What the completion offers after "zop WORD... CUR".
offered() {
  bash -c '
    source "$1"
    shift
    COMP_WORDS=(zop "$@")
    COMP_CWORD=$#
    _zop 2>/dev/null
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
offered "" > "$work/complete.top"
for c in $commands; do
  has_word "zop $c" "$work/man.txt" || fail "the manual page has no 'zop $c'"
  grep -qx -- "$c" "$work/complete.top" || fail "the completion does not offer the command $c"
  offered "$c" "-" > "$work/complete.$c"
  [ -s "$work/complete.$c" ] || fail "the completion offers no options for zop $c"
done

while read -r line; do
  set -- $line
  opt=${!#}
  has_word "$opt" "$work/man.txt" || fail "the manual page lacks $opt (shown by the help of: ${line% *})"
  if [ "$1" = "-" ]; then
    grep -qx -- "$opt" "$work/complete.top" || fail "the completion does not offer zop $opt"
  elif [ "$2" != ":" ] && [ $# -eq 2 ]; then
    grep -qx -- "$opt" "$work/complete.$1" 2>/dev/null || fail "the completion does not offer $opt for zop $1"
  else
    found=no
    for c in "${@:1:$#-2}"; do
      grep -qx -- "$opt" "$work/complete.$c" 2>/dev/null && found=yes
    done
    [ $found = yes ] || fail "the completion offers $opt for none of: ${*:1:$#-2}"
  fi
done < <(grep -v '^!' "$work/options.txt")

# Values the completion offers: -c codings, --version keys (as in zop sfx --help).
[ "$(offered sfx -c "" | sort | tr '\n' ' ')" = "auto lz ppm " ] || fail "the completion's -c values"
keys=$(sed -n '/--version KEY=VALUE/,/--admin/p' "$work/sfx.help" | grep -oE '\b[A-Z][A-Za-z]+\b' |
  grep -vE '^(KEY|VALUE)$' | sort -u)
offered sfx --version "" > "$work/complete.version"
for k in $keys; do
  grep -qx -- "$k=" "$work/complete.version" || fail "the completion does not offer --version $k="
done

# The manual page is valid roff.
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$man" 2>&1)
  [ -z "$warnings" ] || fail "groff: $warnings"
fi

# Installation: cmake --install puts both where man and bash-completion look.
if [ -n "$build" ]; then
  if cmake --install "$build" --prefix "$work/prefix" > "$work/install.log" 2>&1; then
    cmp -s "$man" "$work/prefix/share/man/man1/zop.1" || fail "cmake --install: share/man/man1/zop.1"
    cmp -s "$completion" "$work/prefix/share/bash-completion/completions/zop" ||
      fail "cmake --install: share/bash-completion/completions/zop"
  else
    fail "cmake --install: $(tail -3 "$work/install.log")"
  fi
fi

# The example scripts quoted in the documentation are the files in examples/.
python3 - "$src" <<'PY' || fail "docs quote example scripts that differ from examples/"
import glob, os, re, sys
src = sys.argv[1]
bad = quoted = 0
for doc in sorted(glob.glob(os.path.join(src, "docs", "*.md"))):
    text = open(doc, encoding="utf-8").read()
    for m in re.finditer(r'<!-- example: (\S+) -->\n```\n(.*?)```\n', text, re.S):
        quoted += 1
        path = os.path.join(src, m.group(1))
        try:
            raw = open(path, "rb").read()
        except OSError:
            print("    %s quotes %s, which does not exist" % (os.path.basename(doc), m.group(1)))
            bad += 1
            continue
        try:
            file_text = raw.decode("utf-8")
        except UnicodeDecodeError:
            file_text = raw.decode("cp1252")  # scripts in the ANSI code page
        if file_text.replace("\r\n", "\n") != m.group(2):
            print("    %s: the quote of %s differs from the file" % (os.path.basename(doc), m.group(1)))
            bad += 1
print("    %d example scripts quoted in docs/" % quoted)
sys.exit(1 if bad or quoted == 0 else 0)
PY

# Command blocks of docs/*.md marked <!-- run --> work as written, with this zop (they need
# its default 32-bit module, which a host-only build may lack).
if "$zop" --version | grep -q '^32-bit module: .*(not found)$'; then
  echo "    no 32-bit module next to zop: the <!-- run --> blocks of docs/ are not run"
else
  mkdir -p "$work/bin" "$work/run"
  ln -s "$(cd "$(dirname "$zop")" && pwd)/$(basename "$zop")" "$work/bin/zop"
  python3 - "$src" "$work/run" "$work/bin:$PATH" <<'PY' || fail "a command block of docs/ fails"
import glob, os, re, subprocess, sys
src, work, path = sys.argv[1], sys.argv[2], sys.argv[3]
bad = ran = 0
for doc in sorted(glob.glob(os.path.join(src, "docs", "*.md"))):
    text = open(doc, encoding="utf-8").read()
    for n, m in enumerate(re.finditer(r'<!-- run -->\n\n((?:    .*\n|\n)+)', text)):
        block = "".join(line[4:] + "\n" for line in m.group(1).rstrip("\n").split("\n"))
        folder = os.path.join(work, "%s.%d" % (os.path.basename(doc), n))
        os.makedirs(folder)
        run = subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=folder,
                             env=dict(os.environ, PATH=path), capture_output=True, text=True)
        ran += 1
        if run.returncode != 0:
            bad += 1
            print("    %s, block %d: exit %d\n%s%s" % (os.path.basename(doc), n, run.returncode,
                                                     run.stdout, run.stderr))
print("    %d command blocks of docs/ run" % ran)
sys.exit(1 if bad or ran == 0 else 0)
PY
fi

if [ "$failures" -ne 0 ]; then
  echo "help_docs_test: $failures failure(s)"
  exit 1
fi
echo "help_docs_test: all passed"
