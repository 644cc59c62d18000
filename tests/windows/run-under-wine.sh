#!/usr/bin/env bash
# Runs the Windows platform test program under Wine, as a Windows program runs: in a Wine prefix of its
# own for each account. The account "lumivexa-other" of the Windows root runs the cases; this account
# protects a blob beforehand for the other one to refuse. Wine 8 makes neither junctions nor symbolic
# links through the API, but shows a Unix symbolic link to a folder with the reparse-point attribute, so
# the links of --links are made here.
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
mkdir "$work/shared" "$work/maker"
mkdir -m 700 "$work/other"
chown "$other:" "$work/other"
home=$(getent passwd "$other" | cut -d: -f6)

as_maker() { env WINEPREFIX="$work/maker/prefix" "$@"; }
as_other() {
	setpriv --reuid="$other" --regid="$other" --init-groups env HOME="$home" USER="$other" LOGNAME="$other" \
		WINEPREFIX="$work/other/prefix" "$@"
}
stop_wine() {
	as_maker wineserver -k 2>/dev/null || true
	as_other wineserver -k 2>/dev/null || true
	rm -rf "$work"
}
trap stop_wine EXIT

# Wine's drive Z: is the Unix root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# make_prefix AS LOG: a fresh prefix for the account, its log shown only when that fails.
make_prefix() {
	"$1" wineboot -i >"$2" 2>&1 || {
		cat "$2"
		return 1
	}
}

cp "$program" "$work/test.exe"
chmod 755 "$work/test.exe"
cd "$work"

# Both prefixes at once: each takes some seconds, mostly waiting.
started=$SECONDS
make_prefix as_other "$work/other-boot.log" &
other_boot=$!
make_prefix as_maker "$work/maker-boot.log"
wait "$other_boot"
echo "wine prefixes made in $((SECONDS - started)) s"

as_maker wine "$work/test.exe" --protect-to "$(windows_path "$work/shared/foreign.blob")"
chmod -R a+rX "$work/shared"

# Wine shows the Unix mount points on its drive Z: as reparse points too, so the links live on drive C:.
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
