"""Add to OBS of an overlay whose product is already in the package cache: from the click on its add
button to the item in the current scene, measured inside real OBS under Xvfb by the test driver."""

import argparse
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from obs_session import ObsSession, Standin  # noqa: E402

PRODUCT = "neon-corner-overlay"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    catalogue = os.path.join(args.build_dir, "fixtures", "catalogue.json")
    with open(catalogue, encoding="utf-8") as f:
        title = next(p["product_name"] for p in json.load(f)["products"] if p["product_key"] == PRODUCT)
    session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), "bench_obs_component_add")
    standin = Standin(args.build_dir, session.artifacts, extra=["--catalogue", catalogue])
    figures = []
    try:
        session.start()
        session.driver("ShowDock")
        session.wait_for(lambda s: s["widgets"]["loginButton"]["visible"], "the sign-in view")
        session.driver("SetText", name="usernameEdit", text="unlimited")
        session.driver("SetText", name="passwordEdit", text="unlimited-password")
        session.driver("Click", name="loginButton")
        session.wait_for(lambda s: len(s["cards"]) > 0, "the product cards", timeout=30)
        scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]

        def add_once():
            answer = session.driver("TimeComponentAdd", title=title, component=0)
            # Every run starts from the same scene: software rendering under Xvfb composes every
            # full-canvas item of the scene in each frame, and the scene is locked while it does.
            for item in session.request("GetSceneItemList", {"sceneName": scene})["sceneItems"]:
                session.request("RemoveInput", {"inputName": item["sourceName"]})
            while session.request("GetSceneItemList", {"sceneName": scene})["sceneItems"]:
                time.sleep(0.05)
            return answer

        # The first add downloads the product; every later one finds it in the cache.
        add_once()
        for _ in range(args.runs):
            answer = add_once()
            figures.append(answer["ms"])
            if args.verbose:
                print(answer)
        session.stop()
    finally:
        session.close()
        standin.stop()
    print(f"BENCH obs_component_add_cached value={statistics.median(figures):.1f}ms goal=report "
          f"(click to item in scene, median of {len(figures)}, min {min(figures):.1f}ms, max {max(figures):.1f}ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
