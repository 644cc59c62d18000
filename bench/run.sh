#!/usr/bin/env bash
# Runs every benchmark of a build folder configured with LUMIVEXA_BENCHMARKS=ON. Each prints its figures
# as BENCH lines; a figure that misses its goal is reported, and the run goes on.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
status=0
for bench in "$build"/bench/bench_*; do
	[ -x "$bench" ] || continue
	echo "== $(basename "$bench")"
	"$bench" || status=1
done
echo "== obs_component_add"
python3 "$here/obs_component_add.py" --build-dir "$build" || status=1
echo "== obs_startup"
python3 "$here/obs_startup.py" --build-dir "$build" || status=1
# Hours of use in one OBS, last: it takes long at its full counts (LUMIVEXA_SOAK="signins=4 adds=2 ..."
# makes a short run).
echo "== obs_soak"
python3 "$here/obs_soak.py" --build-dir "$build" || status=1
exit $status
