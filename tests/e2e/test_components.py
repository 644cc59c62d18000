"""End to end: components of the catalogue added into real OBS from their product cards, and read back
through OBS's own remote-control protocol: overlays on top of the current scene, webcam frames in their
places on the profile's canvas, media inputs with their settings, a full-screen scene of its own, stinger
transitions next to the current one, the refusals while a dialog is open or a transition runs, every add
taken back and made again by OBS's own Edit -> Undo and Redo, and everything still there after a restart.
Screenshots of the program output, of the dock and of the Edit menu are kept."""

import base64
import json
import os
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import Checks, LeakAtExit, ObsSession, Standin, test_arguments  # noqa: E402
from test_dock_shell import locale  # noqa: E402

PREFIX = "Lumivexa - "
TRANSFORM_KEYS = ("positionX", "positionY", "rotation", "scaleX", "scaleY", "alignment", "boundsType",
                  "boundsAlignment", "boundsWidth", "boundsHeight", "cropToBounds")
WORKING = ("Download.Progress", "Component.Saving", "Component.Extracting", "Component.Adding")


class Catalogue:
    """The fixture products by key: their card titles and their components in the panel's order."""

    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.products = {p["product_key"]: p for p in json.load(f)["products"]}

    def title(self, key):
        return self.products[key]["product_name"]

    def components(self, key):
        return sorted(self.products[key]["components"], key=lambda c: c.get("sort_order", 0))


class Run:
    def __init__(self, session, checks, catalogue, texts):
        self.session = session
        self.checks = checks
        self.catalogue = catalogue
        self.texts = texts

    def use_texts(self, texts):
        self.texts = texts

    def row(self, state, key, index, button):
        card = next(c for c in state["cards"] if c["titleLabel"] == self.catalogue.title(key))
        panel = card["panel"]
        return panel[button] if button in ("whole", "addAll", "installCollection", "removeAll") else panel["components"][index][button]

    def click(self, key, index=0, button="add"):
        self.session.driver("ClickComponent", title=self.catalogue.title(key), component=index, button=button)

    def wait_finished(self, key, index=0, button="add", timeout=60):
        """The row's status once its pipeline has ended: (first line as a locale key, path)."""
        working = {self.texts[k] for k in WORKING}
        by_text = {v: k for k, v in self.texts.items()}

        def done(state):
            status = self.row(state, key, index, button)["status"]
            return status and status.split("\n")[0] not in working and not status.startswith(
                self.texts["Download.ProgressPercent"].split("%1")[0])

        state = self.session.wait_for(done, f"{key}[{index}] {button}", timeout=timeout)
        first, _, path = self.row(state, key, index, button)["status"].partition("\n")
        return by_text.get(first, first), path

    def add(self, key, index=0, expected="Component.Added"):
        self.click(key, index)
        outcome, path = self.wait_finished(key, index)
        self.checks.check(f"{key}[{index}]: {expected}", outcome == expected, (outcome, path))
        return path

    # What OBS itself holds, through its remote-control protocol.
    def items(self, scene):
        items = self.session.request("GetSceneItemList", {"sceneName": scene})["sceneItems"]
        return sorted(items, key=lambda item: item["sceneItemIndex"])

    def transitions(self):
        answer = self.session.request("GetSceneTransitionList")
        return answer["currentSceneTransitionName"], {t["transitionName"]: t["transitionKind"]
                                                      for t in answer["transitions"]}

    def transition_settings(self, name):
        """A transition's settings as libobs holds them. Read through the driver: the protocol shows only the
        current transition's, and making a transition current and back just to read it would be a step of
        the test's own in OBS, between the steps it checks."""
        return self.session.driver("TransitionSettings", name=name)["settings"]

    # Everything the undo history may touch, as OBS itself lists it: scenes in order, every scene's items
    # with their places, the transitions and what is current. UUIDs and item ids are left out: a stinger
    # the host makes again is new to OBS; the ids that are kept are checked where OBS's own entries use them.
    def world(self):
        scenes = sorted(self.session.request("GetSceneList")["scenes"], key=lambda s: -s["sceneIndex"])
        items = {}
        for scene in scenes:
            items[scene["sceneName"]] = [
                (i["sourceName"], i["inputKind"], {k: i["sceneItemTransform"][k] for k in TRANSFORM_KEYS})
                for i in self.items(scene["sceneName"])]
        current, kinds = self.transitions()
        return {"scenes": [s["sceneName"] for s in scenes], "items": items, "transitions": kinds,
                "current scene": self.session.request("GetCurrentProgramScene")["currentProgramSceneName"],
                "current transition": current}

    def settled_world(self, expected, timeout=10):
        """What OBS holds once it equals what is expected, or when time is up: OBS takes an item out of its
        scene a moment after its source was removed."""
        deadline = time.time() + timeout
        while True:
            now = self.world()
            if now == expected or time.time() > deadline:
                return now
            time.sleep(0.2)

    def edit(self, action):
        return self.session.driver("TriggerEdit", action=action)



def near(a, b):
    return abs(a - b) < 0.01


def webcam_place(component, width, height):
    """Where a webcam frame goes on a canvas: its box, its margins and its corner."""
    w = min(component.get("width", 0) or 480, width)
    h = min(component.get("height", 0) or 270, height)
    mx, my = min((width - w) * 0.5, 20.0), min((height - h) * 0.5, 20.0)
    position = component.get("position", "")
    x, y = mx, my
    if position == "center":
        x, y = (width - w) * 0.5, (height - h) * 0.5
    else:
        if position in ("top_right", "bottom_right", ""):
            x = width - w - mx
        if position in ("bottom_left", "bottom_right", ""):
            y = height - h - my
    return x, y, w, h


def screenshot(session, source, width, height, path):
    """A PNG of what a source shows, kept for people, and its pixels as OBS rendered them."""
    for image_format in ("png", "bmp"):
        data = session.request("GetSourceScreenshot", {"sourceName": source, "imageFormat": image_format,
                                                       "imageWidth": width, "imageHeight": height})["imageData"]
        raw = base64.b64decode(data.split(",", 1)[1])
        if image_format == "png":
            with open(path, "wb") as f:
                f.write(raw)
    offset, = struct.unpack_from("<I", raw, 10)
    w, h = struct.unpack_from("<ii", raw, 18)
    bits, = struct.unpack_from("<H", raw, 28)
    stride = (w * bits // 8 + 3) & ~3

    def pixel(x, y):
        row = (abs(h) - 1 - y) if h > 0 else y
        at = offset + row * stride + x * (bits // 8)
        b, g, r = raw[at], raw[at + 1], raw[at + 2]
        return r, g, b
    return pixel



def one_obs(name, run_class=Run):
    """What a test of the dock's components in one OBS profile starts from: its arguments, the fixture
    catalogue, both languages' texts, its checks, the profile, the stand-in serving the catalogue, and a Run
    (of run_class) reading the dock in Persian."""
    args = test_arguments()
    fixtures = os.path.join(args.build_dir, "fixtures")
    catalogue = Catalogue(os.path.join(fixtures, "catalogue.json"))
    fa, en = locale(args.source_dir, "fa-IR"), locale(args.source_dir, "en-US")
    checks = Checks()
    session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), name)
    standin = Standin(args.build_dir, session.artifacts, extra=["--catalogue", os.path.join(fixtures, "catalogue.json")])
    return args, fixtures, catalogue, fa, en, checks, session, standin, run_class(session, checks, catalogue, fa)


def repeated_runs(name, runs, one_run):
    """A test's main that starts a fresh OBS again and again beside one stand-in: one_run(session, run, number)
    does each run's steps on a new profile, signed in; every run must end without a source still held."""
    args = test_arguments()
    fixtures = os.path.join(args.build_dir, "fixtures")
    catalogue = Catalogue(os.path.join(fixtures, "catalogue.json"))
    texts = locale(args.source_dir, "fa-IR")
    checks = Checks()
    artifacts = os.path.join(os.environ.get("LUMIVEXA_ARTIFACTS") or os.path.join(args.build_dir, "artifacts"), name)
    os.makedirs(artifacts, exist_ok=True)
    standin = Standin(args.build_dir, artifacts, extra=["--catalogue", os.path.join(fixtures, "catalogue.json")])
    try:
        for number in range(1, runs + 1):
            session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), f"{name}-{number}")
            try:
                session.start_signed_in("unlimited", "unlimited-password", until_cards=True)
                one_run(session, Run(session, checks, catalogue, texts), number)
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
    finally:
        standin.stop()
    return checks.finish()


def main():
    args, fixtures, catalogue, fa, en, checks, session, standin, run = one_obs("e2e_components")
    try:
        session.start()
        session.driver("ShowDock")
        session.wait_for(lambda s: s["dockVisible"] and s["widgets"]["loginButton"]["visible"], "the sign-in view")
        session.driver("SetText", name="usernameEdit", text="unlimited")
        session.driver("SetText", name="passwordEdit", text="unlimited-password")
        session.driver("Click", name="loginButton")
        session.wait_for(lambda s: any(c["inView"] for c in s["cards"]), "the product cards")

        video = session.request("GetVideoSettings")
        width, height = float(video["baseWidth"]), float(video["baseHeight"])
        scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]
        first_transition, _ = run.transitions()

        # An overlay, twice.
        path = run.add("neon-corner-overlay")
        top = run.items(scene)[-1]
        checks.check("the overlay is on top of the current scene", top["sourceName"] == PREFIX + "Corner badge", top)
        t = top["sceneItemTransform"]
        checks.check("the overlay sits at (0, 0) inside the canvas, scaled inside",
                     near(t["positionX"], 0) and near(t["positionY"], 0) and near(t["boundsWidth"], width)
                     and near(t["boundsHeight"], height) and t["boundsType"] == "OBS_BOUNDS_SCALE_INNER"
                     and t["alignment"] == 5 and t["boundsAlignment"] == 0 and near(t["rotation"], 0), t)
        settings = session.request("GetInputSettings", {"inputName": PREFIX + "Corner badge"})
        checks.check("the overlay is an image input of the saved file",
                     settings["inputKind"] == "image_source" and settings["inputSettings"].get("file") == path,
                     (settings, path))

        # The overlay's corner badge, composed where it belongs in what OBS renders.
        time.sleep(0.5)
        pixel = screenshot(session, scene, int(width), int(height),
                           os.path.join(session.artifacts, "program-with-overlay.png"))
        scale = min(width / 640, height / 360)
        left, upper = (width - 640 * scale) / 2, (height - 360 * scale) / 2
        r, g, b = pixel(int(left + 352 * scale), int(upper + 0.82 * 360 * scale))
        checks.check("the program output shows the badge's green edge", g > 180 and g > r + 60 and g > b + 60,
                     (r, g, b))
        r, g, b = pixel(int(width * 0.2), int(height * 0.2))
        checks.check("and nothing where the overlay is clear", max(r, g, b) < 40, (r, g, b))

        run.add("neon-corner-overlay")
        checks.check("the second overlay carries (2)", run.items(scene)[-1]["sourceName"] == PREFIX + "Corner badge (2)")

        # Webcam frames in every place, on the profile's canvas.
        for key in ("cam-frame-variants", "minimal-cam-frame", "wide-cam-frame"):
            for index, component in enumerate(catalogue.components(key)):
                run.add(key, index)
                top = run.items(scene)[-1]
                t = top["sceneItemTransform"]
                x, y, w, h = webcam_place(component, width, height)
                checks.check(f"{key}[{index}] ({component.get('position') or 'no position'}) at its place",
                             near(t["positionX"], x) and near(t["positionY"], y) and near(t["boundsWidth"], w)
                             and near(t["boundsHeight"], h) and t["boundsType"] == "OBS_BOUNDS_SCALE_INNER",
                             (t, (x, y, w, h)))

        # Media inputs.
        for key, loops in (("pulse-media-loop", True), ("sparkle-clip", False)):
            name = PREFIX + catalogue.components(key)[0]["component_name"]
            path = run.add(key)
            settings = session.request("GetInputSettings", {"inputName": name})
            checks.check(f"{key}: a media input of the file, looping {loops}, restarting when shown",
                         settings["inputKind"] == "ffmpeg_source" and settings["inputSettings"] ==
                         {"is_local_file": True, "local_file": path, "looping": loops, "restart_on_activate": True},
                         settings)

        # A full-screen scene of its own, not made current.
        run.add("starting-soon-scene")
        scenes = [s["sceneName"] for s in session.request("GetSceneList")["scenes"]]
        checks.check("the full-screen scene exists", PREFIX + "Starting soon" in scenes, scenes)
        checks.check("and holds its picture", [i["sourceName"] for i in run.items(PREFIX + "Starting soon")] ==
                     [PREFIX + "Starting soon - Asset"])
        checks.check("the current scene stays", session.request("GetCurrentProgramScene")["currentProgramSceneName"]
                     == scene)

        # Stingers.
        path = run.add("green-stinger")
        current, kinds = run.transitions()
        checks.check("the stinger is listed as a stinger", kinds.get(PREFIX + "Stinger") == "obs_stinger_transition",
                     kinds)
        checks.check("the previous transition stays current", current == first_transition, current)
        checks.check("no dialog is left on screen", session.driver("VisibleDialogs")["dialogs"] == [],
                     session.driver("VisibleDialogs"))
        settings = run.transition_settings(PREFIX + "Stinger")
        checks.check("the stinger plays the file with its transition point",
                     settings.get("path") == path and settings.get("transition_point") == 500
                     and settings.get("tp_type", 0) == 0, settings)
        # A name that ends in a blank, as the host keeps it, twice.
        run.add("intro-stinger")
        run.add("intro-stinger")
        current, kinds = run.transitions()
        checks.check("a name ending in a blank is kept as the host keeps it, and numbered",
                     PREFIX + "Intro" in kinds and PREFIX + "Intro (2)" in kinds, sorted(kinds))
        checks.check("still no dialog, still the same transition",
                     session.driver("VisibleDialogs")["dialogs"] == [] and current == first_transition)

        # Refusals.
        session.driver("OpenModalDialog")
        run.click("wipe-stinger-fa")
        outcome, _ = run.wait_finished("wipe-stinger-fa")
        checks.check("an open modal dialog: close the dialogs", outcome == "Component.CloseDialogs", outcome)
        session.driver("CloseModalDialog")
        checks.check("and no transition made", len(run.transitions()[1]) == len(kinds))

        session.request("SetCurrentSceneTransitionDuration", {"transitionDuration": 4000})
        session.request("SetCurrentProgramScene", {"sceneName": PREFIX + "Starting soon"})
        time.sleep(0.3)
        run.click("wipe-stinger-fa")
        outcome, _ = run.wait_finished("wipe-stinger-fa")
        checks.check("a running transition: wait for it", outcome == "Component.TransitionBusy", outcome)
        time.sleep(4)
        session.request("SetCurrentSceneTransitionDuration", {"transitionDuration": 300})
        session.request("SetCurrentProgramScene", {"sceneName": scene})

        # The dock with a finished row and a busy one, in both languages: the component's save has
        # failed, and its add is downloading.
        session.driver("ShowDock")
        standin.control("/faults", {"endpoint": "download-file", "status": 500, "body": "{}", "times": 1,
                                    "product_key": "alert-box-overlay"})
        run.click("alert-box-overlay", 0, "save")
        outcome, _ = run.wait_finished("alert-box-overlay", 0, "save")
        checks.check("a failed download says so", outcome == "Download.Failed", outcome)
        standin.control("/faults", {"endpoint": "download-file", "slow_body_bytes": 40,
                                    "product_key": "alert-box-overlay"})
        run.click("alert-box-overlay")
        busy_prefix = fa["Download.ProgressPercent"].split("%1")[0]
        state = session.wait_for(lambda s: run.row(s, "alert-box-overlay", 0, "add")["status"].startswith(busy_prefix),
                                 "the busy row's progress")
        row = run.row(state, "alert-box-overlay", 0, "add")
        checks.check("the busy row shows how much has arrived, its button at work", row["working"], row)
        session.screenshot("dock-busy-and-finished-fa-IR.png")
        session.driver("ChooseComboItem", name="languageCombo", index=1)
        state = session.wait_for(lambda s: not s["rtl"], "the switch to English")
        run.use_texts(en)
        finished = run.row(state, "neon-corner-overlay", 0, "add")["status"]
        checks.check("a finished row follows the switch, path and all",
                     finished.startswith(en["Component.Added"] + "\n"), finished)
        checks.check("so does the failed one", run.row(state, "alert-box-overlay", 0, "save")["status"] ==
                     en["Download.Failed"])
        session.screenshot("dock-busy-and-finished-en-US.png")
        outcome, _ = run.wait_finished("alert-box-overlay", timeout=120)
        checks.check("the slow download ends added", outcome == "Component.Added", outcome)
        session.screenshot("dock-finished-en-US.png")
        session.driver("ChooseComboItem", name="languageCombo", index=0)
        session.wait_for(lambda s: s["rtl"], "the switch back to Persian")
        session.screenshot("dock-finished-fa-IR.png")

        # The host's own name dialog, measured: what it keeps of the name it is given.
        answer = session.driver("HostAddTransition", text=" \tHost kept \t ")
        checks.check("the host keeps a name without its blanks and tabs at the ends",
                     "Host kept" in answer["transitions"], answer)
        session.request("SetCurrentSceneTransition", {"transitionName": first_transition})

        # OBS's own Edit -> Undo and Redo: an overlay and a full-screen scene added in Persian, a stinger
        # in English; every entry named in OBS's own language (English here), whatever the dock speaks.
        def added_names(old, new):
            return sorted(set(new["scenes"]) - set(old["scenes"])), sorted(
                set(new["transitions"]) - set(old["transitions"]))

        def entry_name(texts, name):
            return texts["Undo.Add"].replace("%1", "\u2068" + name + "\u2069" if texts is fa else name)

        run.use_texts(fa)
        # The protocol sets the current transition a moment after it answers.
        session.wait_for(lambda s: run.transitions()[0] == first_transition, "the first transition current")
        worlds = [run.world()]
        overlay_path = run.add("neon-corner-overlay")
        worlds.append(run.world())
        overlay_item = run.items(scene)[-1]
        overlay = overlay_item["sourceName"]
        overlay_settings = session.request("GetInputSettings", {"inputName": overlay})["inputSettings"]
        run.add("starting-soon-scene")
        worlds.append(run.world())
        (full_screen,), _ = added_names(worlds[1], worlds[2])
        history = session.driver("EditHistory")
        checks.check("the full-screen scene's entry is on top, named in OBS's English, not the dock's Persian",
                     history["undo"]["enabled"] and history["undo"]["text"].endswith(entry_name(en, full_screen)),
                     history)
        session.driver("EditMenuScreenshot", path=os.path.join(session.artifacts, "edit-menu-undo-fa-IR.png"))
        session.driver("ChooseComboItem", name="languageCombo", index=1)
        session.wait_for(lambda s: not s["rtl"], "the switch to English")
        run.use_texts(en)
        stinger_path = run.add("green-stinger")
        worlds.append(run.world())
        _, (stinger,) = added_names(worlds[2], worlds[3])
        stinger_settings = run.transition_settings(stinger)
        history = session.driver("EditHistory")
        checks.check("the stinger's entry is on top, named in English",
                     history["undo"]["text"].endswith(entry_name(en, stinger)), history)
        session.driver("EditMenuScreenshot", path=os.path.join(session.artifacts, "edit-menu-undo-en-US.png"))

        for step, what in ((3, "the stinger"), (2, "the full-screen scene"), (1, "the overlay")):
            run.edit("undo")
            now = run.settled_world(worlds[step - 1])
            checks.check(f"undo takes back {what} and changes nothing else", now == worlds[step - 1],
                         (now, worlds[step - 1]))
        session.driver("EditMenuScreenshot", path=os.path.join(session.artifacts, "edit-menu-redo-en-US.png"))
        for step, what in ((1, "the overlay"), (2, "the full-screen scene"), (3, "the stinger")):
            run.edit("redo")
            now = run.settled_world(worlds[step])
            checks.check(f"redo puts back {what}, with its place and transform", now == worlds[step],
                         (now, worlds[step]))
        checks.check("the overlay is back with its settings",
                     session.request("GetInputSettings", {"inputName": overlay})["inputSettings"] == overlay_settings
                     and overlay_settings.get("file") == overlay_path, overlay_settings)
        settings = run.transition_settings(stinger)
        checks.check("the stinger is back with its settings",
                     settings == stinger_settings and settings.get("path") == stinger_path, settings)
        checks.check("a second round of undo still finds what the redo made",
                     run.edit("undo") and run.settled_world(worlds[2]) == worlds[2])
        run.edit("redo")
        said = session.undo_complaints()
        checks.check("and none of it had anything to complain about", said == [], said)

        # OBS empties its history when the scene collection changes: nothing of ours is left to undo.
        collection = session.request("GetSceneCollectionList")["currentSceneCollectionName"]
        session.request("CreateSceneCollection", {"sceneCollectionName": "Undo check"})
        session.wait_for(lambda s: session.request("GetSceneCollectionList")["currentSceneCollectionName"]
                         == "Undo check", "the new scene collection")
        history = session.driver("EditHistory")
        checks.check("a new scene collection starts with an empty history",
                     not history["undo"]["enabled"] and not history["redo"]["enabled"], history)
        session.request("SetCurrentSceneCollection", {"sceneCollectionName": collection})
        session.wait_for(lambda s: session.request("GetSceneCollectionList")["currentSceneCollectionName"]
                         == collection, "the scene collection back")
        time.sleep(1)
        history = session.driver("EditHistory")
        checks.check("and so does the old one when it comes back, with everything in it",
                     not history["undo"]["enabled"] and run.world()["scenes"] == worlds[3]["scenes"], history)
        session.driver("ChooseComboItem", name="languageCombo", index=0)
        session.wait_for(lambda s: s["rtl"], "the switch back to Persian")
        run.use_texts(fa)

        # Undo finds what it made by UUID: renamed by hand, it still goes; deleted by hand, nothing else does.
        unchanged = run.world()
        run.add("neon-corner-overlay")
        renamed = run.items(scene)[-1]["sourceName"]
        session.request("SetInputName", {"inputName": renamed, "newInputName": "Renamed by hand"})
        run.edit("undo")
        now = run.settled_world(unchanged)
        checks.check("undo takes back the overlay that was renamed", now == unchanged, now)
        run.edit("redo")
        # As OBS's own redo of an add: it comes back as it was when it was taken back, under the name the
        # streamer last saw.
        checks.check("redo brings it back under the name it had when it was taken back",
                     run.items(scene)[-1]["sourceName"] == "Renamed by hand", run.items(scene)[-1])
        renamed = "Renamed by hand"
        session.request("RemoveInput", {"inputName": renamed})
        session.wait_for(lambda s: run.world() == unchanged, "the overlay deleted by hand")
        run.edit("undo")
        checks.check("undo of what was deleted by hand changes nothing", run.world() == unchanged, run.world())
        said = [line.split("] ", 1)[-1] for line in session.read_log().splitlines()
                if "[lumivexa-obs-plugin] Undo:" in line]
        checks.check("and says so in one line",
                     said == [f"Undo: '{renamed}' is no longer in OBS; nothing to take back"], said)

        # OBS's own later entries find their objects by source UUID (a filter) and scene-item id (a move):
        # after undo and redo of the add, they still find them.
        run.add("neon-corner-overlay")
        added = run.items(scene)[-1]
        name = added["sourceName"]
        uuid = next(i["inputUuid"] for i in session.request("GetInputList")["inputs"] if i["inputName"] == name)
        session.driver("MoveItemWithHistory", scene=scene, itemId=added["sceneItemId"], x=321.0, y=123.0)
        session.driver("AddFilterWithHistory", source=name, kind="color_filter_v2", name="Colour check")
        edited = run.world()

        def filters():
            return [f["filterName"] for f in session.request("GetSourceFilterList", {"sourceName": name})["filters"]]

        for _ in range(3):
            run.edit("undo")
        now = run.settled_world(unchanged)
        checks.check("undo of a filter, a move and the add takes all three back", now == unchanged, now)
        for _ in range(3):
            run.edit("redo")
        now = run.settled_world(edited)
        back = run.items(scene)[-1]
        checks.check("redo of the add, the move and the filter puts all three back", now == edited, (now, edited))
        checks.check("the item is back with its id and the source with its UUID",
                     back["sceneItemId"] == added["sceneItemId"] and any(
                         i["inputUuid"] == uuid and i["inputName"] == name
                         for i in session.request("GetInputList")["inputs"]), back)
        checks.check("the move is redone", near(back["sceneItemTransform"]["positionX"], 321.0)
                     and near(back["sceneItemTransform"]["positionY"], 123.0), back["sceneItemTransform"])
        checks.check("the filter is redone", filters() == ["Colour check"], filters())
        session.request("RemoveInput", {"inputName": name})
        session.wait_for(lambda s: run.world() == unchanged, "the edited overlay deleted by hand")

        # A stinger made current since its add: its undo brings back the transition that was current
        # before, not the one the host would pick.
        run.add("green-stinger")
        _, made = added_names(unchanged, run.world())
        session.request("SetCurrentSceneTransition", {"transitionName": made[0]})
        session.wait_for(lambda s: run.transitions()[0] == made[0], "the stinger current")
        run.edit("undo")
        now = run.settled_world(unchanged)
        checks.check("undo of the current stinger makes the one before current again", now == unchanged, now)

        before = [i["sourceName"] for i in run.items(scene)]
        checks.check("OBS exits cleanly", session.stop() == 0)

        session.start()
        checks.check("after a restart the scene still holds what was added",
                     [i["sourceName"] for i in run.items(scene)] == before, before)
        scenes = [s["sceneName"] for s in session.request("GetSceneList")["scenes"]]
        checks.check("and the full-screen scene", PREFIX + "Starting soon" in scenes, scenes)
        _, kinds = run.transitions()
        checks.check("and the stingers", all(kinds.get(PREFIX + n) == "obs_stinger_transition"
                                             for n in ("Stinger", "Intro", "Intro (2)")), kinds)
        checks.check("OBS exits cleanly again", session.stop() == 0)
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
