#!/usr/bin/env bash
# Writes the seed archives of the zip-extraction target with Debian's zip, so that the fuzzer starts
# from archives as a real packer makes them: stored and deflated entries, folders, a data descriptor,
# an archive comment, a non-ASCII name, a symbolic link and a case-folded duplicate. Run it inside the dev
# root (tools/dev run fuzz/make-zip-seeds.sh); the archives it writes are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/zip-extraction
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

png() { printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\10\6\0\0\0%s' "$1"; }

cd "$work"
mkdir -p tree/img/sub tree/media
png a >tree/img/a.png
png b >tree/img/sub/b.png
printf 'frame %.0s' $(seq 1 64) >tree/media/clip.webm
printf 'read me\n' >tree/readme.txt
# Fixed time stamps, so that a rerun writes the same bytes.
find tree -exec touch -h -d '2024-01-01 00:00:00' {} +

(cd tree && zip -q -X -0 -r "$work/stored-folder.zip" img)
(cd tree && zip -q -X -r "$work/deflated-tree.zip" img media readme.txt)
(cd tree && zip -q -X -D -r "$work/no-folder-entries.zip" img)
(cd tree && zip -q -X "$work/single-file.zip" img/a.png)
# Read from a pipe and written to one: sizes follow the data in a descriptor.
(cd tree && png c | zip -q -X -fz- - - | cat >"$work/data-descriptor.zip")
(cd tree && zip -q -X "$work/comment.zip" readme.txt && printf 'a product archive\n' | zip -q -z "$work/comment.zip")
mkdir -p names && png d >"names/caf$(printf '\xc3\xa9').png"
find names -exec touch -h -d '2024-01-01 00:00:00' {} +
(cd names && zip -q -X "$work/utf8-name.zip" ./*.png)
mkdir -p links && png e >links/target.png && ln -s target.png links/link.png
find links -exec touch -h -d "2024-01-01 00:00:00" {} +
(cd links && zip -q -X -y "$work/symbolic-link.zip" target.png link.png)
mkdir -p cases && png f >cases/a.png && png g >cases/A.png
find cases -exec touch -h -d '2024-01-01 00:00:00' {} +
(cd cases && zip -q -X "$work/case-duplicate.zip" a.png A.png)

cp "$work"/*.zip "$out/"
ls -l "$out"
