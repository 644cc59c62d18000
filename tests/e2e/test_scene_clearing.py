"""End to end: OBS clears all of its scenes at every scene-collection switch and at exit, in real OBS, with
the dock's full-screen scenes beside its own. OBS's clearing walk can lose every scene after the first one
(they stay held, with their sources, and OBS says "Not all sources were cleared when clearing scene data";
a switch then stalls until OBS is ended). So the collection is switched away and back again and again:
every switch must answer, the collection switched to must hold none of the other one's sources, the one
switched back to must come back whole, and no clearing may leave anything held."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import leak_lines  # noqa: E402
from test_components import PREFIX, repeated_runs  # noqa: E402

RUNS = 2
SWITCHES = 10
OTHER = "Lumivexa clearing check"


def scene_names(session):
    return sorted(scene["sceneName"] for scene in session.request("GetSceneList")["scenes"])


def input_names(session):
    return sorted(i["inputName"] for i in session.request("GetInputList")["inputs"])


def one_run(session, run, number):
    checks = run.checks
    # Three scenes and more than one source in the canvas: the walk has scenes after its first.
    run.add("starting-soon-scene")
    run.add("starting-soon-scene")
    run.add("neon-corner-overlay")
    first = session.request("GetSceneCollectionList")["currentSceneCollectionName"]
    scenes, inputs = scene_names(session), input_names(session)
    checks.check(f"run {number}: the dock's scenes are there before the switches",
                 sum(name.startswith(PREFIX) for name in scenes) == 2, scenes)
    session.request("CreateSceneCollection", {"sceneCollectionName": OTHER})
    for switch in range(1, SWITCHES + 1):
        try:
            session.request("SetCurrentSceneCollection", {"sceneCollectionName": first})
            back = scene_names(session), input_names(session)
            session.request("SetCurrentSceneCollection", {"sceneCollectionName": OTHER})
            away = input_names(session)
        except OSError as error:
            # A clearing that lost scenes stalls OBS's interface; the switch never answers.
            checks.check(f"run {number}, switch {switch}: OBS answers the switch", False, repr(error))
            break
        checks.check(f"run {number}, switch {switch}: the collection comes back whole", back == (scenes, inputs),
                     (back, scenes, inputs))
        checks.check(f"run {number}, switch {switch}: nothing of it stays in the other collection",
                     not set(away) & set(inputs), away)
        leaked = leak_lines(session.read_log())
        checks.check(f"run {number}, switch {switch}: OBS cleared every source", not leaked, leaked)
        if leaked:
            break
    # OBS deletes its source labels (the source list's and the mixer's names) in its pass of deferred deletions
    # right after the clean-up event. The hold must still keep every scene then: a label that still listens to a
    # source destroyed meanwhile on OBS's destruction thread reads freed memory.
    clearings = session.driver("SceneClearings")["clearings"]
    probes = [c for c in clearings if c["moment"] == "deferred deletes" and c["scenes"]]
    checks.check(f"run {number}: every switch's clearing was probed", len(probes) >= 2 * SWITCHES, clearings)
    checks.check(f"run {number}: OBS's source labels go while the hold still keeps every scene",
                 all(p["scenesKept"] == p["scenes"] for p in probes), probes)
    checks.check(f"run {number}: no source label of OBS is left once its deferred deletions are done",
                 all(c["sourceLabels"] == 0 for c in clearings if c["moment"] == "after cleanup"), clearings)


def main():
    return repeated_runs("e2e_scene_clearing", RUNS, one_run)


if __name__ == "__main__":
    sys.exit(main())
