# shellcheck shell=bash
# The init of a 32-bit wine session (started by wine32_ns_start in lib.sh, runs as pid 1
# of its own user, mount and pid namespaces; host programs, host /proc).
# Usage: ns-init.sh SESSION TREE QEMU OWNER OWNER_START [BIND...]
# Registers QEMU for i386 ELF files in the namespace's own binfmt_misc, mounts /proc, /dev
# and /sys into TREE and each BIND at its own path, then stays until OWNER has ended
# (OWNER 0: until killed). When it ends, the kernel ends every process of the session.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
session=$1 tree=$2 qemu=$3 owner=$4 owner_start=$5
shift 5
fail() { echo "$*" > "$session/error"; exit 1; }

# The ids are mapped by the starter from outside; nothing can be made before that.
for _ in $(seq 200); do
  map=""
  read -r map < /proc/self/uid_map
  [ -n "$map" ] && break
  sleep 0.05
done
[ -n "$map" ] || fail "the user namespace got no id map"

# This /proc is still the host's, so it tells the host's id of this process.
read -r pid _ < /proc/self/stat
start=$(wine32_starttime "$pid")
echo "$pid $start" > "$session/init.pid"

mount -t proc proc "$tree/proc" || fail "cannot mount /proc in $tree"
mount --rbind /dev "$tree/dev" || fail "cannot bind /dev into $tree"
mount --rbind /sys "$tree/sys" || fail "cannot bind /sys into $tree"
for bind in "$@"; do
  if ! mkdir -p "$tree$bind" || ! mount --rbind "$bind" "$tree$bind"; then
    fail "cannot bind $bind into $tree"
  fi
done
# After the binds, so that the tree's view of /tmp has no copy of this mount.
mkdir -p "$session/binfmt"
mount -t binfmt_misc binfmt_misc "$session/binfmt" ||
  fail "binfmt_misc cannot be mounted in a user namespace here (needs Linux 6.7 or later)"
# i386 ELF executables and shared objects. O: qemu gets the file open, C: credentials of
# the file, F: qemu is opened now (a host path), not looked up in the tree at each start.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
printf '%s' ":qemu-i386:M::$magic:$mask:$qemu:OCF" > "$session/binfmt/register" ||
  fail "cannot register $qemu in the namespace's binfmt_misc"

touch "$session/ready"

# Stay while the owner lives (the start time tells it from a later process with its id);
# then the session's folder goes too.
while :; do
  sleep 1
  [ "$owner" = 0 ] && continue
  [ "$(wine32_starttime "$owner")" = "$owner_start" ] || break
done
umount "$session/binfmt"
rm -rf --one-file-system "$session"
