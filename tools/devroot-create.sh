#!/usr/bin/env bash
# Creates one dev root in the folder given as $1: a minimal Debian testing system with the packages of
# tools/devroot-packages.txt, a machine id, the service host on loopback and a test certificate
# authority that only this root trusts. Called by tools/dev under its lock; the caller renames the
# folder into place only after this script succeeded, so a half-built root is never used.
# The contents of this file are part of the root's cache key.
set -euo pipefail

target=$1
packages_file=$2
mirror=$3
service_host=$4

# debootstrap and the package installs mount /proc and friends inside the target; a private mount
# namespace makes sure none of those mounts outlives this script, whatever happens.
if [ -z "${LUMIVEXA_IN_NAMESPACE:-}" ]; then
	exec unshare --mount --propagation private env LUMIVEXA_IN_NAMESPACE=1 "$0" "$@"
fi

echo "dev root: bootstrapping Debian testing from the host's mirror"
# The host's debootstrap has no script named after the current testing release; sid's fits.
debootstrap --variant=minbase testing "$target" "$mirror" /usr/share/debootstrap/scripts/sid

cp /etc/resolv.conf "$target/etc/resolv.conf"
echo "deb $mirror testing main" >"$target/etc/apt/sources.list"
# The sources of the libraries that are cross-built for Windows (tools/winlibs/).
echo "deb-src $mirror testing main" >>"$target/etc/apt/sources.list"
# The mirror is a frozen snapshot whose Release file is past its Valid-Until date.
echo 'Acquire::Check-Valid-Until "false";' >"$target/etc/apt/apt.conf.d/99lumivexa-snapshot"

mount -t proc proc "$target/proc"
mount --rbind /dev "$target/dev"
mount --rbind /sys "$target/sys"

in_root() { chroot "$target" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
	DEBIAN_FRONTEND=noninteractive "$@"; }

mapfile -t packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$packages_file")
echo "dev root: installing ${#packages[@]} packages"
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends "${packages[@]}"
in_root apt-get clean

# D-Bus warns without a machine id, and the session token protection binds to it.
od -An -tx1 -N16 /dev/urandom | tr -d ' \n' >"$target/etc/machine-id"
echo >>"$target/etc/machine-id"

# Preview images may live on any HTTPS host; the stand-in serves them on a second host name.
preview_host=media.$service_host
echo "127.0.0.1 $service_host $preview_host" >>"$target/etc/hosts"

# The test certificate authority: its key never leaves this root, and only this root trusts it.
ca=/opt/lumivexa-dev/ca
in_root mkdir -p "$ca"
# Strict TLS clients want an authority that says what it may sign.
in_root openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Lumivexa dev root test CA" \
	-addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
	-keyout "$ca/ca.key" -out "$ca/ca.crt" 2>/dev/null
in_root openssl req -newkey rsa:2048 -nodes -subj "/CN=$service_host" \
	-keyout "$ca/server.key" -out "$ca/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:%s,DNS:%s,DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' \
	"$service_host" "$preview_host" >"$target$ca/server.ext"
in_root openssl x509 -req -in "$ca/server.csr" -CA "$ca/ca.crt" -CAkey "$ca/ca.key" -CAcreateserial \
	-days 3650 -extfile "$ca/server.ext" -out "$ca/server.crt" 2>/dev/null
cp "$target$ca/ca.crt" "$target/usr/local/share/ca-certificates/lumivexa-dev-ca.crt"
in_root update-ca-certificates >/dev/null

echo "dev root: ready"
