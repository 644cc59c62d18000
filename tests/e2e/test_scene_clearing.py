"""End to end: OBS clears all of its scenes at every scene-collection switch and at exit, in real OBS, with
the dock's full-screen scenes beside its own. OBS's clearing walk can lose every scene after the first one
(they stay held, with their sources, and OBS says "Not all sources were cleared when clearing scene data";
a switch then stalls until OBS is ended). So the collection is switched away and back again and again:
every switch must answer, the collection switched to must hold none of the other one's sources, the one
switched back to must come back whole, and no clearing may leave anything held."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import Checks, LeakAtExit, ObsSession, Standin, leak_lines, test_arguments  # noqa: E402
from test_components import PREFIX, Catalogue, Run  # noqa: E402
from test_dock_shell import locale  # noqa: E402

RUNS = 2
SWITCHES = 10
OTHER = "Lumivexa clearing check"


def scene_names(session):
    return sorted(scene["sceneName"] for scene in session.request("GetSceneList")["scenes"])


def input_names(session):
    return sorted(i["inputName"] for i in session.request("GetInputList")["inputs"])


def one_run(number, args, catalogue, texts, checks):
    session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), f"e2e_scene_clearing-{number}")
    run = Run(session, checks, catalogue, texts)
    try:
        session.start()
        session.driver("ShowDock")
        session.wait_for(lambda s: s["dockVisible"] and s["widgets"]["loginButton"]["visible"], "the sign-in view")
        session.sign_in("unlimited", "unlimited-password")
        session.wait_for(lambda s: any(c["inView"] for c in s["cards"]), "the product cards")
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
        try:
            code = session.stop()
            checks.check(f"run {number}: OBS exits cleanly, holding no source", code == 0, code)
        except LeakAtExit as leak:
            checks.check(f"run {number}: OBS exits cleanly, holding no source", False, leak)
    finally:
        try:
            session.close()
        except LeakAtExit:
            pass


def main():
    args = test_arguments()
    fixtures = os.path.join(args.build_dir, "fixtures")
    catalogue = Catalogue(os.path.join(fixtures, "catalogue.json"))
    fa = locale(args.source_dir, "fa-IR")

    checks = Checks()
    artifacts = os.path.join(os.environ.get("LUMIVEXA_ARTIFACTS") or os.path.join(args.build_dir, "artifacts"),
                             "e2e_scene_clearing")
    os.makedirs(artifacts, exist_ok=True)
    standin = Standin(args.build_dir, artifacts,
                      extra=["--catalogue", os.path.join(fixtures, "catalogue.json")])
    try:
        for number in range(1, RUNS + 1):
            one_run(number, args, catalogue, fa, checks)
    finally:
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
