#!/usr/bin/env bash
# Runs the Windows platform test program under Wine, as a Windows program runs: in a Wine prefix of its
# own for each account. The account "lumivexa-other" of the Windows root runs the cases; before that,
# this account protects a blob for the other one to refuse. Wine 8 makes neither junctions nor symbolic
# links through the API, but shows a Unix symbolic link with the reparse-point attribute, so the links
# of --links are made here.
#
#   run-under-wine.sh PROGRAM.exe [OUTPUT-FILE]
# The program's report is kept in OUTPUT-FILE too, for a person to read after a passing run.
set -euo pipefail

program=$1
output=${2:-/dev/null}
other=lumivexa-other

export WINEDEBUG=-all
# No prompts for the .NET and HTML engines, which a console program does not need.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

work=$(mktemp -d)
chmod 755 "$work"
stop_wine() {
	WINEPREFIX=$work/maker wineserver -k 2>/dev/null || true
	setpriv --reuid="$other" --regid="$other" --init-groups env WINEPREFIX="$work/other/prefix" \
		wineserver -k 2>/dev/null || true
	rm -rf "$work"
}
trap stop_wine EXIT

# Wine's drive Z: is the Unix root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

cp "$program" "$work/test.exe"
chmod 755 "$work/test.exe"
mkdir "$work/shared"

started=$SECONDS
if ! WINEPREFIX=$work/maker wineboot -i >"$work/maker-boot.log" 2>&1; then
	cat "$work/maker-boot.log"
	exit 1
fi
echo "wine prefix made in $((SECONDS - started)) s"
WINEPREFIX=$work/maker wine "$work/test.exe" --protect-to "$(windows_path "$work/shared/foreign.blob")"
chmod -R a+rX "$work/shared"

mkdir -m 700 "$work/other"
chown "$other:" "$work/other"
home=$(getent passwd "$other" | cut -d: -f6)
as_other() {
	setpriv --reuid="$other" --regid="$other" --init-groups env HOME="$home" USER="$other" LOGNAME="$other" \
		WINEPREFIX="$work/other/prefix" "$@"
}
cd "$work"
if ! as_other wineboot -i >"$work/other-boot.log" 2>&1; then
	cat "$work/other-boot.log"
	exit 1
fi

# Wine shows the Unix mount points on its drive Z: as reparse points, so the links live on drive C:.
# It marks a Unix link to a folder as a reparse point, but not a link to a file.
links=$work/other/prefix/drive_c/links
as_other mkdir -p "$links/target/inner"
as_other sh -c 'echo content >"$1/target/inner/file.txt"' sh "$links"
as_other ln -s target "$links/folder-link"
deep=$links/deep
for level in 1 2 3 4 5; do
	deep=$deep/level-$level-$(printf '%060d' 0)
done
as_other mkdir -p "$deep"
as_other ln -s "$links/target" "$deep/link"

mkdir -p "$(dirname "$output")"
as_other wine "$work/test.exe" --foreign-blob "$(windows_path "$work/shared/foreign.blob")" --links 'C:\links' |
	tee "$output"
