#!/usr/bin/env bash
# Makes, or reuses when it is there, the i386 Debian tree with 32-bit wine and the qemu-i386
# that runs it (see lib.sh). They live outside the clone, in ${ZOP_WINE32_HOME:-/var/cache/
# zopkit-wine32}/current, so later runs on the same machine take them as they are; a tree
# made by another version of this recipe (the stamp in lib.sh) is made again.
# Everything is made in a temporary folder there and renamed into place at the end, so a
# half-made tree is never taken for a finished one.
# Usage: scripts/wine32/tree.sh          (root; needs the Debian archive and Linux 6.7+)
# Prints progress; on failure a one-line reason on stderr and a non-zero exit (the logs
# stay in failed-logs/ there; ZOP_WINE32_KEEP_FAILED=1 keeps the half-made tree as well).
# ZOP_WINE32_MIRROR: the Debian archive to use (default http://deb.debian.org/debian).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

mirror="${ZOP_WINE32_MIRROR:-http://deb.debian.org/debian}"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
suite=bookworm
# What 32-bit wine needs to start console and GUI programs: the X client libraries it
# loads at run time (no recommends: those bring sound, video and printing stacks).
packages="wine wine32 libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1
  libxfixes3 libxxf86vm1 xdotool"

[ "$(id -u)" = 0 ] || wine32_die "tree.sh must run as root (it makes a chroot tree and namespaces)"
if wine32_ready; then
  echo "wine32: reusing $wine32_dir ($wine32_stamp)"
  exit 0
fi

t0=$(date +%s)
step() { echo "wine32: [$(( $(date +%s) - t0 ))s] $*"; }
mkdir -p "$wine32_home"
exec 9>"$wine32_home/lock"
flock 9
if wine32_ready; then    # made by another run while this one waited
  echo "wine32: reusing $wine32_dir ($wine32_stamp)"
  exit 0
fi
for old in "$wine32_home"/build.*; do
  [ -e "$old" ] && rm -rf --one-file-system "$old"
done
build=$(mktemp -d "$wine32_home/build.XXXXXX")
session="$build/session"
cleanup() {
  local status=$?
  [ -d "$session" ] && wine32_ns_stop "$session"
  if [ "$status" != 0 ]; then   # the logs of a failed run stay for a look
    rm -rf "$wine32_home/failed-logs"
    mkdir -p "$wine32_home/failed-logs"
    cp "$build"/*.log "$build/ns.err" "$wine32_home/failed-logs/" 2>/dev/null || true
  fi
  [ -n "${ZOP_WINE32_KEEP_FAILED:-}" ] || rm -rf --one-file-system "$build"
}
trap cleanup EXIT

need_host() {  # need_host COMMAND PACKAGE
  command -v "$1" >/dev/null && return 0
  step "installing $2 on the host"
  { apt-get install -y -q --no-install-recommends "$2" >/dev/null 2>&1 ||
    { apt-get update -q >/dev/null 2>&1 && apt-get install -y -q --no-install-recommends "$2" >/dev/null 2>&1; }
  } || wine32_die "cannot install $2 on the host with apt-get"
}
need_host debootstrap debootstrap
[ -f "$keyring" ] || need_host "$keyring" debian-archive-keyring
[ -f "$keyring" ] || wine32_die "missing $keyring (package debian-archive-keyring)"

# 1. The emulator: qemu-user 10.x from bookworm-backports (its static qemu-i386), fetched
# with an apt setup of its own so that the machine's sources and state stay as they are.
# (Bookworm's qemu 7.2 ignores MAP_FIXED_NOREPLACE, which makes wine's start take minutes.)
step "fetching qemu-user from $suite-backports"
apt_dir="$build/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/parts" "$apt_dir/get"
: > "$apt_dir/status"
echo "deb [signed-by=$keyring] $mirror $suite-backports main" > "$apt_dir/sources.list"
apt_opts=(-q -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
  -o Dir::Etc::PreferencesParts="$apt_dir/parts" -o Dir::Etc::Preferences="$apt_dir/none"
  -o Dir::State="$apt_dir" -o Dir::State::Lists="$apt_dir/lists" -o Dir::State::status="$apt_dir/status"
  -o Dir::Cache="$apt_dir" -o Dir::Cache::Archives="$apt_dir/archives"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root)
# (apt-get update reports a mirror it cannot reach with a warning only.)
if ! apt-get "${apt_opts[@]}" update > "$build/apt.log" 2>&1 ||
   ! ls "$apt_dir"/lists/*_Packages* >/dev/null 2>&1; then
  wine32_die "cannot read $suite-backports from $mirror: $(grep -E '^(E|W):' "$build/apt.log" | head -1)"
fi
(cd "$apt_dir/get" && apt-get "${apt_opts[@]}" download qemu-user) >> "$build/apt.log" 2>&1 ||
  wine32_die "cannot download qemu-user from $suite-backports: $(grep -E '^E:' "$build/apt.log" | head -1)"
dpkg-deb --fsys-tarfile "$apt_dir"/get/qemu-user_*.deb | tar -x -O ./usr/bin/qemu-i386 > "$build/qemu-i386" ||
  wine32_die "no usr/bin/qemu-i386 in the qemu-user package"
chmod 755 "$build/qemu-i386"
rm -rf "$apt_dir"
qemu_version=$("$build/qemu-i386" --version | sed -n 's/^qemu-i386 version \([0-9.]*\).*/\1/p')
case "$qemu_version" in
  ""|[0-9].*) wine32_die "qemu-i386 from $suite-backports is version '${qemu_version}', not 10 or later" ;;
esac
step "qemu-i386 $qemu_version"

# 2. The tree: debootstrap's first stage here, the second inside a session. container=lxc:
# a device node cannot be made in the namespace, and /proc stays a folder of its own.
step "debootstrap $suite i386 (first stage)"
root="$build/root"
container=lxc debootstrap --arch=i386 --variant=minbase --foreign --keyring="$keyring" \
  "$suite" "$root" "$mirror" > "$build/debootstrap.log" 2>&1 ||
  wine32_die "debootstrap (first stage) failed: $(grep -E '^E:' "$build/debootstrap.log" | head -1)"
# dpkg leaves out documentation and translations and does not sync each file: the tree
# is rebuilt rather than repaired, and every process in it is emulated.
cat > "$root/etc/dpkg/dpkg.cfg.d/01-zopkit-lean" <<'CFG'
force-unsafe-io
path-exclude=/usr/share/doc/*
path-exclude=/usr/share/man/*
path-exclude=/usr/share/info/*
path-exclude=/usr/share/locale/*
CFG
cat > "$root/etc/apt/apt.conf.d/01-zopkit-lean" <<'CFG'
APT::Install-Recommends "0";
APT::Install-Suggests "0";
Acquire::Languages "none";
Dpkg::Use-Pty "0";
CFG
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"   # no services in the tree
chmod 755 "$root/usr/sbin/policy-rc.d"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

step "starting a namespace with qemu-i386 for i386 programs"
wine32_ns_start "$session" "$root" "$build/qemu-i386" $$ 2>"$build/ns.err" ||
  wine32_die "$(head -1 "$build/ns.err")"
in_tree() { (wine32_ns_exec "$session" "$@"); }

step "debootstrap (second stage, emulated)"
in_tree /usr/bin/env container=lxc /debootstrap/debootstrap --second-stage > "$build/second-stage.log" 2>&1 ||
  wine32_die "debootstrap (second stage) failed: $(grep -E '^(E|W):' "$root/debootstrap/debootstrap.log" 2>/dev/null | tail -1)"
echo "deb $mirror $suite main" > "$root/etc/apt/sources.list"
# debootstrap unmounts /proc, /sys, /dev/pts and /dev/shm of the tree when it ends: a new
# session mounts them again.
wine32_ns_stop "$session"
wine32_ns_start "$session" "$root" "$build/qemu-i386" $$ 2>"$build/ns.err" ||
  wine32_die "$(head -1 "$build/ns.err")"

step "installing wine32 in the tree (emulated)"
export DEBIAN_FRONTEND=noninteractive
in_tree /usr/bin/apt-get -q update > "$build/tree-apt.log" 2>&1 ||
  wine32_die "apt-get update in the tree failed: $(grep -E '^(E|W):' "$build/tree-apt.log" | head -1)"
# shellcheck disable=SC2086
in_tree /usr/bin/apt-get -q -y install $packages >> "$build/tree-apt.log" 2>&1 ||
  wine32_die "installing wine32 in the tree failed: $(grep -E '^E:' "$build/tree-apt.log" | head -1)"
in_tree /usr/bin/apt-get clean >> "$build/tree-apt.log" 2>&1 || true
rm -rf "$root"/var/lib/apt/lists/* "$root/debootstrap"
wine_version=$(in_tree /usr/lib/wine/wine --version 2>"$build/wine.log") ||
  wine32_die "wine does not start in the tree: $(head -1 "$build/wine.log")"
wine32_ns_stop "$session"
step "$wine_version"

echo "$wine32_stamp" > "$build/stamp"
if [ -d "$wine32_dir" ]; then
  mv "$wine32_dir" "$build.old"
fi
mkdir "$build/final"
mv "$build/root" "$build/qemu-i386" "$build/stamp" "$build/final/"
mv "$build/final" "$wine32_dir"
rm -rf --one-file-system "$build.old" "$wine32_home/failed-logs"
step "done: $wine32_dir ($wine32_stamp)"
