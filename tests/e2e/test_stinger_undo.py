"""End to end: a stinger taken back by OBS's own Edit -> Undo at once after its add, with a full-screen scene
of the dock's beside it, in real OBS, again and again. OBS's clearing of its scenes at exit could lose the
scenes after its first one, and then the dock's scene and its picture stayed held ("Not all sources were
cleared when clearing scene data"); whether it did depended on the timing of OBS's destruction thread,
which this sequence made likely. So it runs several rounds in each of several OBS runs; every run must end
without a source still referenced and without a crash."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from test_components import PREFIX, repeated_runs  # noqa: E402

RUNS = 10
ROUNDS = 2


def one_run(session, run, number):
    checks = run.checks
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


def main():
    return repeated_runs("e2e_stinger_undo", RUNS, one_run)


if __name__ == "__main__":
    sys.exit(main())
