"""End to end: Edit -> Undo and Redo of the dock's adds in real OBS after what a streamer does between them,
read back through OBS's own remote-control protocol. An overlay grouped in the Sources list comes back into
its group; an overlay taken back while its scene is off screen (the programme switched away, or Studio
Mode's preview) leaves nothing behind, and its redo makes no second copy; a redo that OBS's Properties
window stands in the way of makes nothing at all and says why, for a whole product and for a stinger alike.
OBS's log may hold no "duplicate UUID" (the session's stop checks it)."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from test_add_all import KIT, AddAll, wait_until_programme  # noqa: E402
from test_components import PREFIX, one_obs  # noqa: E402


class History:
    def __init__(self, session, run, checks, texts):
        self.session, self.run, self.checks, self.texts = session, run, checks, texts

    def inputs(self):
        return [i["inputName"] for i in self.session.request("GetInputList")["inputs"]]

    def wait(self, predicate, timeout=15):
        """Whether predicate held within timeout: OBS takes an item out a moment after its source goes."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if predicate():
                return True
            time.sleep(0.2)
        return predicate()

    def status(self, key, button="add"):
        """The row's status now, as a locale key where it is one."""
        first = self.run.row(self.session.state(), key, 0, button)["status"].split("\n")[0]
        return {v: k for k, v in self.texts.items()}.get(first, first)

    def in_obs(self, key):
        card = next(c for c in self.session.state()["cards"] if c["titleLabel"] == self.run.catalogue.title(key))
        return card["panel"]["components"][0].get("inObs", "")

    def ids(self, scene, name, group=False):
        """(source UUID, scene-item id) of every item of the source in a scene or group."""
        request = "GetGroupSceneItemList" if group else "GetSceneItemList"
        items = self.session.request(request, {"sceneName": scene})["sceneItems"]
        return [(i["sourceUuid"], i["sceneItemId"]) for i in items if i["sourceName"] == name]

    def copies(self, name):
        """Every input named after the source, its numbered copies too."""
        return [n for n in self.inputs() if n == name or n.startswith(name + " (")]


def grouped(history, scene):
    """Added, grouped by the streamer, taken back and made again: back inside its group."""
    session, run, checks = history.session, history.run, history.checks
    key, name, group = "neon-corner-overlay", PREFIX + "Corner badge", "Badge group"
    run.add(key)
    session.driver("GroupItems", scene=scene, source=name, group=group)
    ids = history.ids(group, name, group=True)
    checks.check("group: the overlay's item is inside the group", len(ids) == 1, ids)

    for round_number in (1, 2):
        run.edit("undo")
        checks.check(f"group, round {round_number}: undo takes the overlay out of its group and out of OBS",
                     history.wait(lambda: not history.copies(name) and not history.ids(group, name, group=True)),
                     (history.inputs(), history.ids(group, name, group=True)))
        run.edit("redo")
        checks.check(f"group, round {round_number}: redo puts it back into its group, with its UUID and item id",
                     history.wait(lambda: history.ids(group, name, group=True) == ids),
                     (history.ids(group, name, group=True), ids))
        checks.check(f"group, round {round_number}: one input of it, no copy", history.copies(name) == [name],
                     history.inputs())
        checks.check(f"group, round {round_number}: the row says it is added",
                     history.status(key) == "Component.Added", history.status(key))
        in_obs = history.texts["Component.InObs"].replace("%1", scene)
        checks.check(f"group, round {round_number}: its card says it is in the scene that holds the group",
                     history.wait(lambda: history.in_obs(key) == in_obs), history.in_obs(key))


def off_screen(history, key, name, scene, switch_away, switch_back, label):
    """Added to scene, which is then no longer shown (switch_away), taken back, made again and taken back;
    once it is shown again (switch_back), nothing of it is left."""
    session, run, checks = history.session, history.run, history.checks
    run.add(key)
    ids = history.ids(scene, name)
    switch_away()
    programme = session.request("GetCurrentProgramScene")["currentProgramSceneName"]

    run.edit("undo")
    checks.check(f"{label}: undo takes the input and its item out of OBS at once",
                 history.wait(lambda: not history.copies(name) and not history.ids(scene, name)),
                 (history.inputs(), history.ids(scene, name)))
    checks.check(f"{label}: the row says it was taken back", history.status(key) == "Component.TakenBack",
                 history.status(key))
    checks.check(f"{label}: its card no longer says it is in OBS", history.wait(lambda: history.in_obs(key) == ""),
                 history.in_obs(key))
    checks.check(f"{label}: the undo switched none of the streamer's scenes",
                 session.request("GetCurrentProgramScene")["currentProgramSceneName"] == programme)

    run.edit("redo")
    checks.check(f"{label}: redo makes it again in its scene, with its UUID and item id",
                 history.wait(lambda: history.ids(scene, name) == ids), (history.ids(scene, name), ids))
    checks.check(f"{label}: one input of it under its own name, no copy", history.copies(name) == [name],
                 history.inputs())
    checks.check(f"{label}: the row says it is added", history.status(key) == "Component.Added",
                 history.status(key))

    run.edit("undo")
    checks.check(f"{label}: the next undo takes it out again",
                 history.wait(lambda: not history.copies(name) and not history.ids(scene, name)),
                 (history.inputs(), history.ids(scene, name)))
    switch_back()
    checks.check(f"{label}: with its scene on screen again, nothing of it is left",
                 not history.copies(name) and not history.ids(scene, name)
                 and history.status(key) == "Component.TakenBack",
                 (history.inputs(), history.ids(scene, name), history.status(key)))


def properties_open(history, add_all, input_name):
    """A whole product's redo and a stinger's redo while OBS's own Properties window is open: nothing is made,
    the row says why, and once the window is closed, Undo and Redo make all of it again."""
    session, run, checks = history.session, history.run, history.checks
    before = run.world()
    outcome, _ = add_all.click()
    checks.check("add all: the row says everything is in OBS", outcome == "Component.AddedAll", outcome)
    after = run.settled_world(run.world())
    ids = add_all.ids()
    run.edit("undo")
    checks.check("add all: undo takes all of it back", run.settled_world(before) == before)

    session.request("OpenInputPropertiesDialog", {"inputName": input_name})
    checks.check("OBS's Properties window is open beside the main window", history.wait(
        lambda: "OBSBasicProperties" in session.driver("VisibleDialogs")["dialogs"]), session.driver("VisibleDialogs"))
    run.edit("redo")
    now = run.settled_world(before, timeout=5)
    checks.check("add all, Properties open: the redo makes nothing at all", now == before, (now, before))
    checks.check("add all, Properties open: the row says nothing was made, and why",
                 history.status(KIT, "addAll") == "Redo.NotMadeDialogOpen", history.status(KIT, "addAll"))

    session.driver("CloseHostWindows", **{"class": "OBSBasicProperties"})
    run.edit("undo")
    now = run.settled_world(before, timeout=5)
    checks.check("add all: the undo after it takes nothing of the streamer's", now == before, (now, before))
    run.edit("redo")
    now = run.settled_world(after)
    checks.check("add all: with the window closed, redo makes all of it again", now == after, (now, after))
    checks.check("add all: with its UUIDs and item ids", add_all.ids() == ids)
    checks.check("add all: the row says it is all in OBS again",
                 history.status(KIT, "addAll") == "Component.AddedAll", history.status(KIT, "addAll"))

    run.add("green-stinger")
    with_stinger = run.world()
    run.edit("undo")
    without = run.settled_world(after)
    checks.check("stinger: undo takes it back", without == after, (without, after))
    session.request("OpenInputPropertiesDialog", {"inputName": input_name})
    history.wait(lambda: "OBSBasicProperties" in session.driver("VisibleDialogs")["dialogs"])
    run.edit("redo")
    checks.check("stinger, Properties open: the redo makes nothing", run.world() == without, (run.world(), without))
    checks.check("stinger, Properties open: the row says nothing was made, and why",
                 history.status("green-stinger") == "Redo.NotMadeDialogOpen", history.status("green-stinger"))
    session.driver("CloseHostWindows", **{"class": "OBSBasicProperties"})
    run.edit("undo")
    run.edit("redo")
    checks.check("stinger: with the window closed, redo makes it again",
                 run.settled_world(with_stinger) == with_stinger, run.world())


def main():
    args, fixtures, catalogue, fa, en, checks, session, standin, run = one_obs("e2e_undo_history")
    try:
        session.start_signed_in("unlimited", "unlimited-password", until_cards=True)
        session.driver("ChooseComboItem", name="languageCombo", index=1)
        session.wait_for(lambda s: not s["rtl"], "the switch to English")
        run.use_texts(en)
        history = History(session, run, checks, en)
        scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]

        grouped(history, scene)

        session.request("CreateScene", {"sceneName": "Other"})

        def programme(name):
            session.request("SetCurrentProgramScene", {"sceneName": name})
            wait_until_programme(session, name)

        off_screen(history, "solo-logo-overlay", PREFIX + "Logo", scene, lambda: programme("Other"),
                   lambda: programme(scene), "programme switched")
        programme(scene)

        session.request("CreateScene", {"sceneName": "Preview side"})
        session.request("SetStudioModeEnabled", {"studioModeEnabled": True})
        session.wait_for(lambda s: session.request("GetStudioModeEnabled")["studioModeEnabled"], "Studio Mode")

        def preview(name):
            session.request("SetCurrentPreviewScene", {"sceneName": name})
            session.wait_for(lambda s: session.request("GetCurrentPreviewScene")["currentPreviewSceneName"] == name,
                             f"the preview showing {name}")

        preview("Preview side")
        off_screen(history, "alert-box-overlay", PREFIX + "Alert box", "Preview side", lambda: preview("Other"),
                   lambda: preview("Preview side"), "Studio Mode's preview switched")
        session.request("SetStudioModeEnabled", {"studioModeEnabled": False})
        session.wait_for(lambda s: not session.request("GetStudioModeEnabled")["studioModeEnabled"], "Studio Mode off")

        colour = "Streamer's colour"
        session.request("CreateInput", {"sceneName": scene, "inputName": colour, "inputKind": "color_source_v3"})
        video = session.request("GetVideoSettings")
        properties_open(history, AddAll(run, catalogue, float(video["baseWidth"]), float(video["baseHeight"])),
                        colour)

        checks.check("OBS exits cleanly, holding no source and no duplicate UUID", session.stop() == 0)
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
