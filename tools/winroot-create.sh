#!/usr/bin/env bash
# Creates one Windows root in the folder given as $1: a minimal Debian 12 system with the packages of
# tools/winroot-packages.txt, in which the platform code for Windows is cross-compiled with mingw-w64 and
# run under Wine. Debian testing carries no Wine; Debian 12 does. Called by tools/dev under its lock; the
# caller renames the folder into place only after this script succeeded, so a half-built root is never
# used. The contents of this file are part of the root's cache key.
set -euo pipefail

target=$1
packages_file=$2
mirror=$3

# debootstrap and the package installs mount /proc and friends inside the target; a private mount
# namespace makes sure none of those mounts outlives this script, whatever happens.
if [ -z "${LUMIVEXA_IN_NAMESPACE:-}" ]; then
	exec unshare --mount --propagation private env LUMIVEXA_IN_NAMESPACE=1 "$0" "$@"
fi

echo "windows root: bootstrapping Debian 12 from the host's mirror"
debootstrap --variant=minbase bookworm "$target" "$mirror"

cp /etc/resolv.conf "$target/etc/resolv.conf"
echo "deb $mirror bookworm main" >"$target/etc/apt/sources.list"
# The mirror may be a frozen snapshot whose Release file is past its Valid-Until date.
echo 'Acquire::Check-Valid-Until "false";' >"$target/etc/apt/apt.conf.d/99lumivexa-snapshot"

mount -t proc proc "$target/proc"
mount --rbind /dev "$target/dev"
mount --rbind /sys "$target/sys"

in_root() { chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
	DEBIAN_FRONTEND=noninteractive "$@"; }

mapfile -t packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$packages_file")
echo "windows root: installing ${#packages[@]} packages"
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends "${packages[@]}"
in_root apt-get clean

# A second account, so that a blob protected for one user can be offered to another.
in_root useradd --create-home --shell /bin/bash lumivexa-other

echo "windows root: ready"
