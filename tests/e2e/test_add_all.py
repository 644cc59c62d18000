"""End to end: a whole product into real OBS with its panel's "Add all to OBS", read back through OBS's own
remote-control protocol. The complete kit holds every kind: each full-screen component becomes a scene of
its own; the overlay, the webcam frame and the media loop go together onto one new scene named after the
product, bottom to top in the record's order with the loop over the whole canvas at the bottom (a background
never hides the rest); the stinger joins the transitions. The current scene and the
current transition stay. One Edit -> Undo takes back all of it and nothing else; Redo makes it again with
the same UUIDs and scene-item ids. Once in Persian, once in English (with every name taken by the first
round, so numbered), and once in Studio Mode, whose preview stays too. Screenshots of the product scene in
the programme view, of the dock and of the Edit menu are kept."""

import base64
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from test_components import PREFIX, near, one_obs, webcam_place  # noqa: E402

KIT = "complete-stream-kit"
INTO_OBS = ("overlay", "webcam_frame", "fullscreen_scene", "stinger_transition")


def numbered(name, number):
    return name if number == 1 else f"{name} ({number})"


class AddAll:
    def __init__(self, run, catalogue, width, height):
        self.run = run
        self.session = run.session
        self.checks = run.checks
        self.width, self.height = width, height
        self.title = catalogue.title(KIT)
        # In the record's order; what cannot go into OBS (a folder of spare frames) is left out.
        self.components = [c for c in catalogue.components(KIT) if c.get("insert_mode") in INTO_OBS]

    def expected(self, number):
        """What one "Add all" makes, by the naming rules of a single add: scenes, the product scene's items
        bottom to top with their components, and the stingers. number: the how-manieth set with these names."""
        full_screen = [c for c in self.components if c["insert_mode"] == "fullscreen_scene"]
        on_product_scene = [c for c in self.components if c["insert_mode"] in ("overlay", "webcam_frame")]
        on_product_scene.sort(key=lambda c: not self.background(c))
        stingers = [c for c in self.components if c["insert_mode"] == "stinger_transition"]
        return {
            "product scene": numbered(PREFIX + self.title, number),
            "scenes": {numbered(PREFIX + c["component_name"], number):
                       (numbered(PREFIX + c["component_name"] + " - Asset", number), c) for c in full_screen},
            "items": [(numbered(PREFIX + c["component_name"], number), c) for c in on_product_scene],
            "stingers": {numbered(PREFIX + c["component_name"], number): c for c in stingers},
        }

    def background(self, component):
        """A media loop whose box is the whole canvas: the design's background, under its other parts."""
        if component["source_type"] == "image" or not component.get("media_loop"):
            return False
        if component["insert_mode"] == "webcam_frame":
            x, y, w, h = webcam_place(component, self.width, self.height)
            return x <= 0 and y <= 0 and w >= self.width and h >= self.height
        return component["insert_mode"] == "overlay"

    def click(self):
        self.run.click(KIT, button="addAll")
        return self.run.wait_finished(KIT, button="addAll", timeout=120)

    def status(self):
        return self.run.row(self.session.state(), KIT, 0, "addAll")["status"]

    def ids(self):
        """Every scene, input and scene item by name, with the UUID or id OBS knows it by."""
        scenes = {s["sceneName"]: s["sceneUuid"] for s in self.session.request("GetSceneList")["scenes"]}
        inputs = {i["inputName"]: i["inputUuid"] for i in self.session.request("GetInputList")["inputs"]}
        items = {name: [(i["sourceName"], i["sourceUuid"], i["sceneItemId"]) for i in self.run.items(name)]
                 for name in scenes}
        return {"scenes": scenes, "inputs": inputs, "items": items}

    def check_transform(self, label, transform, component):
        if component["insert_mode"] == "webcam_frame":
            x, y, w, h = webcam_place(component, self.width, self.height)
        else:
            x, y, w, h = 0.0, 0.0, self.width, self.height
        self.checks.check(f"{label}: at its place, scaled inside its box",
                          near(transform["positionX"], x) and near(transform["positionY"], y)
                          and near(transform["boundsWidth"], w) and near(transform["boundsHeight"], h)
                          and transform["boundsType"] == "OBS_BOUNDS_SCALE_INNER" and transform["alignment"] == 5
                          and transform["boundsAlignment"] == 0 and near(transform["rotation"], 0)
                          and near(transform["scaleX"], transform["scaleY"]) and not transform["cropToBounds"],
                          (transform, (x, y, w, h)))

    def check_input(self, label, name, component):
        answer = self.session.request("GetInputSettings", {"inputName": name})
        settings = answer["inputSettings"]
        path = settings.get("file") if component["source_type"] == "image" else settings.get("local_file")
        if component["source_type"] == "image":
            right = answer["inputKind"] == "image_source" and set(settings) == {"file"}
        else:
            right = answer["inputKind"] == "ffmpeg_source" and settings == {
                "is_local_file": True, "local_file": path, "looping": bool(component.get("media_loop")),
                "restart_on_activate": True}
        self.checks.check(f"{label}: {answer['inputKind']} of the component's own file, set as its own add sets it",
                          right and bool(path) and path.endswith("/" + os.path.basename(component["asset_path"]))
                          and os.path.isfile(path), answer)

    def check_made(self, language, before, expected, first_transition):
        """What the set made, against the world before it."""
        session, run, checks = self.session, self.run, self.checks
        after = run.world()
        made_scenes = [s for s in after["scenes"] if s not in before["scenes"]]
        checks.check(f"{language}: the product scene and one scene per full-screen component, nothing else",
                     sorted(made_scenes) == sorted([expected["product scene"], *expected["scenes"]]), made_scenes)
        checks.check(f"{language}: every scene there before is as it was",
                     all(after["items"][s] == before["items"][s] for s in before["scenes"]),
                     {s: after["items"][s] for s in before["scenes"]})
        checks.check(f"{language}: the current scene did not change",
                     after["current scene"] == before["current scene"], after["current scene"])

        for scene, (asset, component) in expected["scenes"].items():
            items = run.items(scene) if scene in after["items"] else []
            checks.check(f"{language}: {scene} holds its picture alone",
                         [i["sourceName"] for i in items] == [asset], items)
            if items:
                self.check_transform(f"{language}: {asset}", items[0]["sceneItemTransform"], component)
                self.check_input(f"{language}: {asset}", asset, component)

        product_scene = expected["product scene"]
        items = run.items(product_scene) if product_scene in after["items"] else []
        checks.check(f"{language}: the product scene holds the background loop at the bottom, then the overlay and "
                     "the webcam frame in the record's order", [i["sourceName"] for i in items] ==
                     [name for name, _ in expected["items"]], [i["sourceName"] for i in items])
        for item, (name, component) in zip(items, expected["items"]):
            self.check_transform(f"{language}: {name}", item["sceneItemTransform"], component)
            self.check_input(f"{language}: {name}", name, component)

        current, kinds = run.transitions()
        made = {name: kind for name, kind in kinds.items() if name not in before["transitions"]}
        checks.check(f"{language}: the stinger is listed as a stinger, nothing else is new",
                     made == {name: "obs_stinger_transition" for name in expected["stingers"]}, made)
        checks.check(f"{language}: the previous transition is still current", current == first_transition, current)
        checks.check(f"{language}: no dialog is left on screen", session.driver("VisibleDialogs")["dialogs"] == [],
                     session.driver("VisibleDialogs"))
        for name, component in expected["stingers"].items():
            settings = run.transition_settings(name)
            checks.check(f"{language}: {name} plays its file from its transition point",
                         settings.get("path", "").endswith("/" + os.path.basename(component["asset_path"]))
                         and os.path.isfile(settings.get("path", ""))
                         and settings.get("transition_point") == component["transition_point_ms"]
                         and settings.get("tp_type", 0) == 0, settings)
        session.wait_for(lambda s: run.transitions()[0] == first_transition, "the first transition current again")
        return run.world()

    def check_undo_redo(self, language, before, after, texts, en):
        """One Undo takes back all of it, Redo makes it again with its UUIDs and ids, and a second Undo still
        finds what the redo made."""
        session, run, checks = self.session, self.run, self.checks
        history = session.driver("EditHistory")
        entry = en["Undo.AddAll"].replace("%1", self.title)
        checks.check(f"{language}: the whole set is one entry on top of the history, named in OBS's English",
                     history["undo"]["enabled"] and history["undo"]["text"].endswith(entry), (history, entry))
        session.driver("EditMenuScreenshot", path=os.path.join(session.artifacts, f"edit-menu-add-all-{language}.png"))
        ids = self.ids()

        run.edit("undo")
        now = run.settled_world(before)
        checks.check(f"{language}: one undo takes back every scene, item and transition of the set, nothing else",
                     now == before, (now, before))
        checks.check(f"{language}: the row says the set was taken back",
                     self.status().split("\n")[0] == texts["Component.TakenBackAll"], self.status())
        history = session.driver("EditHistory")
        checks.check(f"{language}: and the entry waits under Redo",
                     history["redo"]["enabled"] and history["redo"]["text"].endswith(entry), history)

        run.edit("redo")
        now = run.settled_world(after)
        checks.check(f"{language}: redo makes all of it again, equal", now == after, (now, after))
        again = self.ids()
        checks.check(f"{language}: with the same scene and input UUIDs and the same scene-item ids",
                     again == ids, (again, ids))
        checks.check(f"{language}: the row says it is all in OBS again",
                     self.status().split("\n")[0] == texts["Component.AddedAll"], self.status())

        run.edit("undo")
        now = run.settled_world(before)
        checks.check(f"{language}: a second undo still finds everything the redo made", now == before, (now, before))
        run.edit("redo")
        now = run.settled_world(after)
        checks.check(f"{language}: and a second redo makes it again", now == after and self.ids() == ids)

    def programme_screenshots(self, expected, scene):
        """The product scene in the programme view for a moment, as a streamer would switch to it: the whole
        screen (OBS's window) and what the programme renders; then the scene of before again."""
        session = self.session
        session.request("SetCurrentProgramScene", {"sceneName": expected["product scene"]})
        wait_until_programme(session, expected["product scene"])
        # The background loop draws once it plays.
        loops = [name for name, c in expected["items"] if c["source_type"] == "media"]
        session.wait_for(lambda s: all(session.request("GetMediaInputStatus", {"inputName": name})["mediaState"]
                                       == "OBS_MEDIA_STATE_PLAYING" for name in loops), "the media loop playing")
        data = session.request("GetSourceScreenshot", {"sourceName": expected["product scene"], "imageFormat": "png",
                                                       "imageWidth": 960, "imageHeight": 540})["imageData"]
        with open(os.path.join(session.artifacts, "programme-product-scene.png"), "wb") as f:
            f.write(base64.b64decode(data.split(",", 1)[1]))
        session.screen_picture("screen-programme-product-scene.png")
        session.request("SetCurrentProgramScene", {"sceneName": scene})
        wait_until_programme(session, scene)


def wait_until_programme(session, scene, timeout=20):
    """The programme shows the scene and no transition runs any more."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if session.request("GetCurrentProgramScene")["currentProgramSceneName"] == scene:
            cursor = session.request("GetCurrentSceneTransitionCursor")["transitionCursor"]
            if not 0.0 < cursor < 1.0:
                return
        time.sleep(0.1)
    raise AssertionError(f"the programme did not settle on {scene}")


def main():
    args, fixtures, catalogue, fa, en, checks, session, standin, run = one_obs("e2e_add_all")
    try:
        session.start_signed_in("unlimited", "unlimited-password", until_cards=True)

        video = session.request("GetVideoSettings")
        add_all = AddAll(run, catalogue, float(video["baseWidth"]), float(video["baseHeight"]))
        scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]
        first_transition, _ = run.transitions()

        cards = {c["titleLabel"]: c for c in session.driver("ListCards", pauseMs=0)["cards"]}
        button = cards[add_all.title]["panel"]["addAll"]
        checks.check("the kit's panel offers Add all, in Persian", button["text"] == "\u2067" + fa[
            "Component.AddAll"].replace("OBS", "\u2066OBS\u2069") + "\u2069" and button["enabled"], button)
        without = [p for p in catalogue.products.values() if p.get("components") and not any(
            c.get("insert_mode") in INTO_OBS for c in p["components"])]
        checks.check("a product with components of which none can go into OBS offers no Add all",
                     without and all("addAll" not in cards[p["product_name"]]["panel"] for p in without),
                     [(p["product_key"], cards.get(p["product_name"])) for p in without])
        checks.check("every product with something for OBS offers it", all(
            "addAll" in cards[p["product_name"]]["panel"] for p in catalogue.products.values()
            if any(c.get("insert_mode") in INTO_OBS for c in p.get("components", []))), sorted(cards))

        # Persian: the first set, every name free.
        before = run.world()
        outcome, _ = add_all.click()
        checks.check("fa-IR: the row says everything is in OBS", outcome == "Component.AddedAll", outcome)
        expected = add_all.expected(1)
        after = add_all.check_made("fa-IR", before, expected, first_transition)
        session.screenshot("dock-add-all-fa-IR.png")
        add_all.programme_screenshots(expected, scene)
        checks.check("fa-IR: back on the scene of before, nothing else changed", run.world() == after, run.world())
        add_all.check_undo_redo("fa-IR", before, after, fa, en)

        # English: the second set, beside the first; every name of it taken, so numbered.
        session.driver("ChooseComboItem", name="languageCombo", index=1)
        session.wait_for(lambda s: not s["rtl"], "the switch to English")
        run.use_texts(en)
        before = after
        outcome, _ = add_all.click()
        checks.check("en-US: the row says everything is in OBS", outcome == "Component.AddedAll", outcome)
        after = add_all.check_made("en-US", before, add_all.expected(2), first_transition)
        session.screenshot("dock-add-all-en-US.png")
        add_all.check_undo_redo("en-US", before, after, en, en)

        # Studio Mode: the preview shows another scene than the programme, and both stay.
        session.request("CreateScene", {"sceneName": "Preview side"})
        session.request("SetStudioModeEnabled", {"studioModeEnabled": True})
        session.wait_for(lambda s: session.request("GetStudioModeEnabled")["studioModeEnabled"], "Studio Mode")
        session.request("SetCurrentPreviewScene", {"sceneName": "Preview side"})
        session.wait_for(lambda s: session.request("GetCurrentPreviewScene")["currentPreviewSceneName"]
                         == "Preview side", "the preview scene")
        before = run.world()
        outcome, _ = add_all.click()
        checks.check("Studio Mode: the row says everything is in OBS", outcome == "Component.AddedAll", outcome)
        add_all.check_made("Studio Mode", before, add_all.expected(3), first_transition)
        checks.check("Studio Mode: the preview scene did not change, nor did what it shows",
                     session.request("GetCurrentPreviewScene")["currentPreviewSceneName"] == "Preview side"
                     and run.items("Preview side") == [], run.items("Preview side"))
        run.edit("undo")
        now = run.settled_world(before)
        checks.check("Studio Mode: one undo takes all of it back", now == before, (now, before))
        checks.check("Studio Mode: the preview still shows its scene",
                     session.request("GetCurrentPreviewScene")["currentPreviewSceneName"] == "Preview side")
        session.request("SetStudioModeEnabled", {"studioModeEnabled": False})

        said = session.undo_complaints()
        checks.check("no undo or redo had anything to complain about", said == [], said)
        checks.check("OBS exits cleanly, holding no source", session.stop() == 0)
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
