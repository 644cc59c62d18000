#!/usr/bin/env bash
# Runs one cross-compiled test program (QtTest's or another) under Wine, in a Wine prefix of its own; ctest calls it as the
# build's cross-compiling emulator.
#
#   run-qtest-under-wine.sh DLL-FOLDERS PROGRAM.exe [ARGS...]
# DLL-FOLDERS: the Unix folders of the DLLs the program loads (Qt, the compiler's run time and the other
# libraries), separated by colons.
set -euo pipefail

dll_folders=$1
program=$2
shift 2

export WINEDEBUG=-all
# No prompts for the .NET and HTML engines, which a console program does not need.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

work=$(mktemp -d)
export WINEPREFIX=$work/prefix
stop_wine() {
	wineserver -k 2>/dev/null || true
	rm -rf "$work"
}
trap stop_wine EXIT

# Wine's drive Z: is the Unix root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

winepath=""
IFS=: read -ra folders <<<"$dll_folders"
for folder in "${folders[@]}" "$(dirname "$program")"; do
	winepath+="${winepath:+;}$(windows_path "$folder")"
done
export WINEPATH=$winepath

# Wine passes no QT_* variables and no HOME to a Windows program; one named with the prefix WINE reaches
# it without the prefix. Each test has a Wine prefix of its own, and so a Windows account of its own.
while IFS= read -r name; do
	case $name in
	QT_* | HOME) export "WINE$name=${!name}" ;;
	esac
done < <(compgen -e)
export WINEQT_QPA_FONTDIR=${WINEQT_QPA_FONTDIR:-/usr/share/fonts/truetype/dejavu}

wineboot -i >"$work/boot.log" 2>&1 || {
	cat "$work/boot.log"
	exit 1
}

status=0
if grep -qa 'Qt6Test.dll' "$program"; then
	# QtTest writes nothing to a redirected standard output under Wine: its report goes to a file.
	report=$work/report.txt
	wine "$program" "$@" -o "$(windows_path "$report"),txt" || status=$?
	[ ! -f "$report" ] || cat "$report"
else
	wine "$program" "$@" || status=$?
fi
exit "$status"
