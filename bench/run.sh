#!/usr/bin/env bash
# Runs every benchmark of a build folder configured with LUMIVEXA_BENCHMARKS=ON. Each prints its figures
# as BENCH lines; a figure that misses its goal is reported, and the run goes on.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
status=0
# Figures taken while other work loads the machine are no measure of our code: the run says so on its last
# line when the load average (over the last minute) stood above the core count at its start or its end.
cores=$(nproc)
load_now() { cut -d' ' -f1 /proc/loadavg; }
load_at_start=$(load_now)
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
load_at_end=$(load_now)
if awk -v a="$load_at_start" -v b="$load_at_end" -v n="$cores" 'BEGIN { exit !(a > n || b > n) }'; then
	echo "bench machine: NOT calm (load $load_at_start at the start, $load_at_end at the end, $cores cores): the figures above were taken under load and say nothing of a regression"
else
	echo "bench machine: calm (load $load_at_start at the start, $load_at_end at the end, $cores cores)"
fi
exit $status
