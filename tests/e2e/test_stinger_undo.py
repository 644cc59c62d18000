"""End to end: a stinger taken back by OBS's own Edit -> Undo at once after its add, with a full-screen scene
of the dock's beside it, in real OBS, again and again. OBS's clearing of its scenes at exit could lose the
scenes after its first one, and then the dock's scene and its picture stayed held ("Not all sources were
cleared when clearing scene data"); whether it did depended on the timing of OBS's destruction thread,
which this sequence made likely. So it runs several rounds in each of several OBS runs; every run must end
without a source still referenced and without a crash."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import Checks, LeakAtExit, ObsSession, Standin, test_arguments  # noqa: E402
from test_components import PREFIX, Catalogue, Run  # noqa: E402
from test_dock_shell import locale  # noqa: E402

RUNS = 10
ROUNDS = 2


def one_run(number, args, catalogue, texts, checks):
    session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), f"e2e_stinger_undo-{number}")
    run = Run(session, checks, catalogue, texts)
    try:
        session.start()
        session.driver("ShowDock")
        session.wait_for(lambda s: s["dockVisible"] and s["widgets"]["loginButton"]["visible"], "the sign-in view")
        session.sign_in("unlimited", "unlimited-password")
        session.wait_for(lambda s: any(c["inView"] for c in s["cards"]), "the product cards")
        first_transition, _ = run.transitions()
        for round_number in range(1, ROUNDS + 1):
            run.add("starting-soon-scene")
            run.add("green-stinger")
            # No pause: the undo comes as soon as the dock says the stinger is added.
            run.edit("undo")
            current, kinds = run.transitions()
            checks.check(f"run {number}, round {round_number}: the undo takes the stinger away",
                         PREFIX + "Stinger" not in kinds and current == first_transition, (current, kinds))
            checks.check(f"run {number}, round {round_number}: no dialog is left on screen",
                         session.driver("VisibleDialogs")["dialogs"] == [], session.driver("VisibleDialogs"))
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
                             "e2e_stinger_undo")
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
