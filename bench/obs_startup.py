"""OBS's own profiler figure for the start of our module, next to the modules OBS ships, over a few runs
of real OBS under Xvfb."""

import argparse
import os
import re
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from obs_session import ObsSession  # noqa: E402

FIGURE = r"obs_init_module\({}\): ([0-9.]+)[\s\u00a0]*ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    figures = {"lumivexa-obs-plugin.so": [], "obs-websocket.so": [], "frontend-tools.so": []}
    session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), "bench_obs_startup")
    try:
        for _ in range(args.runs):
            session.start()
            session.stop()
            log = session.read_log()
            for module, values in figures.items():
                found = re.search(FIGURE.format(re.escape(module)), log)
                if found:
                    values.append(float(found.group(1)))
    finally:
        session.close()

    ours = figures["lumivexa-obs-plugin.so"]
    if not ours:
        print("BENCH obs_init_module value=missing goal=<=10ms")
        return 1
    for module, anchor in (("obs-websocket.so", "obs_websocket"), ("frontend-tools.so", "frontend_tools")):
        if figures[module]:
            theirs = statistics.median(figures[module])
            print(f"BENCH obs_init_module_vs_{anchor} ours={statistics.median(ours):.2f}ms "
                  f"anchor={theirs:.2f}ms ratio={statistics.median(ours) / theirs:.2f} goal=none")
    print(f"BENCH obs_init_module value={statistics.median(ours):.2f}ms goal=<=10ms "
          f"(median of {len(ours)} runs, max {max(ours):.2f}ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
