# shellcheck shell=bash
# Shared parts of the 32-bit wine scripts (sourced): where the i386 tree and its emulator
# live, and the namespace session that runs them.
#
# 32-bit code cannot execute on these machines, so the i686 module runs under Debian's
# 32-bit wine inside an i386 Debian tree, every i386 program emulated by qemu-i386. The
# emulator is registered for i386 ELF files in a binfmt_misc instance of a private user
# namespace (Linux 6.7 or later), so the machine's own binfmt table is never touched.
# A session is one such namespace (user, mount and pid): its init (ns-init.sh) keeps it
# alive, and commands enter it with nsenter and run chrooted in the tree.

# The recipe's version: a tree made with another (or none) is made again. Bump it whenever
# tree.sh changes what goes into the tree or which emulator is taken.
wine32_stamp="bookworm-i386-wine32-qemu10-1"
wine32_home="${ZOP_WINE32_HOME:-/var/cache/zopkit-wine32}"
wine32_dir="$wine32_home/current"    # root/ (the i386 tree), qemu-i386, stamp
wine32_libdir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# PATH of the programs run in the tree.
wine32_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

wine32_die() { echo "wine32: $*" >&2; exit 1; }

# wine32_starttime PID: the start time of a process (clock ticks since boot), which tells a
# process apart from a later one that got the same id; empty when there is no such process.
wine32_starttime() {
  local stat fields
  read -r stat 2>/dev/null < "/proc/$1/stat" || return 0
  stat=${stat##*) }          # the command name may hold spaces and parentheses
  read -r -a fields <<< "$stat"
  echo "${fields[19]}"
}

# wine32_ready: the finished tree and emulator exist with the current stamp.
wine32_ready() {
  [ "$(cat "$wine32_dir/stamp" 2>/dev/null)" = "$wine32_stamp" ] &&
    [ -x "$wine32_dir/qemu-i386" ] && [ -x "$wine32_dir/root/usr/lib/wine/wine" ]
}

# wine32_ns_start SESSION TREE QEMU OWNER [BIND...]: starts a namespace session whose state
# lives in the folder SESSION (made here). Inside it qemu runs the tree's programs; /proc,
# /dev and /sys are there in the tree, and each BIND (an absolute host path) appears at
# the same path. The session ends with `wine32_ns_stop SESSION` or, at the latest, a
# second after the process OWNER (0: none) has ended.
wine32_ns_start() {
  local session=$1 tree=$2 qemu=$3 owner=$4 owner_start="" pid
  shift 4
  if [ "$owner" != 0 ]; then
    owner_start=$(wine32_starttime "$owner")
    [ -n "$owner_start" ] || { echo "no process $owner to tie the session to" >&2; return 1; }
  fi
  mkdir -p "$session"
  echo "$tree" > "$session/tree"
  unshare --user --mount --pid --fork --propagation private \
    bash "$wine32_libdir/ns-init.sh" "$session" "$tree" "$qemu" "$owner" "$owner_start" "$@" \
    </dev/null >"$session/init.log" 2>&1 &
  pid=$!
  # unshare makes the user namespace first; root maps all ids onto themselves then.
  for _ in $(seq 100); do
    [ "$(readlink "/proc/$pid/ns/user" 2>/dev/null)" != "$(readlink /proc/self/ns/user)" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! { echo "0 0 4294967295" > "/proc/$pid/uid_map" && echo "0 0 4294967295" > "/proc/$pid/gid_map"; } 2>/dev/null; then
    kill "$pid" 2>/dev/null
    echo "cannot make a user namespace with all ids mapped (run as root; user namespaces enabled?)" >&2
    return 1
  fi
  for _ in $(seq 600); do
    [ -e "$session/ready" ] && return 0
    if [ -e "$session/error" ] || ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  kill "$pid" 2>/dev/null
  if [ -s "$session/error" ]; then
    cat "$session/error" >&2
  else
    echo "the namespace session did not start: $(tail -1 "$session/init.log" 2>/dev/null)" >&2
  fi
  return 1
}

# wine32_ns_alive SESSION: prints the host id of the session's init while it runs.
wine32_ns_alive() {
  local pid start
  read -r pid start 2>/dev/null < "$1/init.pid" || return 1
  [ -n "$pid" ] && [ "$(wine32_starttime "$pid")" = "$start" ] || return 1
  echo "$pid"
}

# wine32_ns_stop SESSION: ends the session's init, and with it every process inside (they
# share its pid namespace), then removes the session folder.
wine32_ns_stop() {
  local session=$1 pid
  if pid=$(wine32_ns_alive "$session"); then
    kill -KILL "$pid" 2>/dev/null
    for _ in $(seq 100); do
      [ "$(wine32_starttime "$pid")" = "" ] && break
      sleep 0.05
    done
  fi
  # Mounts made inside lived in the namespace only; here the folders are plain ones.
  case "$session" in
    */zopwine32.*|*/build.*/session) rm -rf --one-file-system "$session" ;;
  esac
}

# wine32_ns_exec SESSION CMD...: runs CMD (a path in the tree) in the session, chrooted in
# the tree, in the caller's folder when the tree shows it (else in /). The environment
# passes through, less the host's loader variables. When the caller ends, the command is
# sent SIGTERM. The exit status is CMD's.
wine32_ns_exec() {
  local session=$1 pid tree cwd
  shift
  pid=$(wine32_ns_alive "$session") || wine32_die "the session in $session is not running"
  tree=$(cat "$session/tree")
  cwd=/
  [ -d "/proc/$pid/root$tree$PWD" ] && cwd=$PWD
  exec env -u LD_PRELOAD -u LD_LIBRARY_PATH PATH="$wine32_path" \
    /usr/bin/nsenter -t "$pid" -U -m -p -- \
    /usr/bin/setpriv --pdeathsig TERM /usr/bin/unshare -R "$tree" -w "$cwd" "$@"
}
