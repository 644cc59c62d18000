#!/usr/bin/env bash
# Runs every libFuzzer target of a build folder configured with LUMIVEXA_FUZZ=ON for a bounded time:
#   fuzz/run.sh BUILD [SECONDS]    (60 seconds per target by default)
# Each target starts from its committed corpus (fuzz/corpus/<target>, only read) and keeps the inputs
# it finds interesting in a scratch folder of the build. An input that crashes a target or breaks one
# of its invariants lands in fuzz/crashes/; the run then fails, after every target has had its turn.
# A reproducer worth keeping is copied into the target's corpus, so that the tests replay it.
set -u
build=${1:?usage: fuzz/run.sh BUILD [SECONDS]}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
crashes=$here/crashes
mkdir -p "$crashes"
# Crash reports name functions and lines only with a symbolizer; where clang's own is not installed,
# binutils' addr2line does the job.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ] && ! command -v llvm-symbolizer >/dev/null && command -v addr2line >/dev/null; then
	export ASAN_SYMBOLIZER_PATH=$(command -v addr2line)
	export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}allow_addr2line=true
	export UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}allow_addr2line=true:print_stacktrace=1
fi

status=0
ran=0
for fuzzer in "$build"/fuzz/fuzz-*; do
	[ -x "$fuzzer" ] || continue
	target=${fuzzer##*/fuzz-}
	corpus=$here/corpus/$target
	scratch=$build/fuzz-scratch/$target
	mkdir -p "$scratch"
	options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1
		-artifact_prefix="$crashes/$target-")
	if [ -f "$here/dictionaries/$target.dict" ]; then
		options+=(-dict="$here/dictionaries/$target.dict")
	fi
	echo "== fuzz $target for $seconds s"
	"$fuzzer" "${options[@]}" "$scratch" "$corpus"
	result=$?
	ran=$((ran + 1))
	if [ $result -ne 0 ]; then
		echo "== fuzz $target FAILED (exit $result); see $crashes"
		status=1
	else
		echo "== fuzz $target: no crash; $(find "$scratch" -type f | wc -l) inputs in $scratch"
	fi
done
if [ $ran -eq 0 ]; then
	echo "fuzz/run.sh: no fuzz targets in $build/fuzz" >&2
	exit 2
fi
exit $status
