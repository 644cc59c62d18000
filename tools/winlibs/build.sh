#!/usr/bin/env bash
# Cross-builds one library for 64-bit Windows with the dev root's mingw-w64, from Debian's own source
# package, and installs it into the folder given: build.sh NAME PREFIX JOBS, NAME being one of the
# scripts beside this one (qt, zlib, sodium, crypto), which holds that library's configure flags.
# Runs inside the dev root; tools/dev calls it under its lock, into a folder that it renames into place
# only after this script succeeded. This file and the library's own script are part of that library's
# cache key, with the source version and the compiler.
set -euo pipefail

what=$1
prefix=$2
jobs=$3
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/../../cmake/mingw-w64-x86_64.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
host=x86_64-w64-mingw32

# fetch SOURCE-PACKAGE: unpacks Debian's source (with Debian's patches) and prints its folder. The index
# may list a version whose files the mirror no longer has: the newest one that downloads is taken.
fetch() {
	local version
	for version in $(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -rV); do
		if (cd "$work" && apt-get source -qq "$1=$version" >/dev/null 2>&1); then
			echo "winlibs: $1 $version" >&2
			find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1
			return
		fi
		find "$work" -mindepth 1 -maxdepth 1 -exec rm -rf {} +
	done
	echo "winlibs: apt-get source $1 failed (is the deb-src line there?)" >&2
	exit 1
}

# The DLLs of the compiler's run time go beside the libraries, so that one folder on WINEPATH is enough.
copy_runtime() {
	mkdir -p "$prefix/bin"
	local dll
	for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
		cp "$($host-g++ -print-file-name="$dll")" "$prefix/bin/" 2>/dev/null ||
			find /usr/lib/gcc/$host /usr/$host -name "$dll" -exec cp {} "$prefix/bin/" \; -quit
	done
}

[ -f "$here/$what.sh" ] || {
	echo "winlibs: unknown library $what" >&2
	exit 1
}
# shellcheck source=/dev/null
. "$here/$what.sh"
