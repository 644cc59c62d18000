"""End to end: a whole design installed into real OBS as a scene collection of its own, with real clicks on
its panel's "Install as a new scene collection". The new collection is named after the product (numbered the
second time), OBS is switched to it, it holds what "Add all" makes with the product scene current, and the
row says how to switch back and that Undo does not apply. Switching back finds the streamer's collection as
it was, byte for byte in OBS's saved file. A dialog left open refuses the install before anything is made.
Screenshots of the dock in both languages are kept."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import NotReady  # noqa: E402
from test_components import PREFIX, one_obs  # noqa: E402

KIT = "complete-stream-kit"


def collection_file(session, name):
    """The bytes of OBS's saved file of a collection: OBS names the file after it, blanks as underscores."""
    with open(os.path.join(session.config, "basic", "scenes", name.replace(" ", "_") + ".json"), "rb") as f:
        return f.read()


def row_now(session, run):
    """The row as the dock shows it; none while obs-websocket waits for OBS to load a collection."""
    try:
        return run.row(session.state(), KIT, 0, "installCollection")
    except NotReady:
        return None


def wait_installed(session, run, timeout=120):
    """The row's status once the install has ended, and OBS ready again."""
    working = {run.texts[k] for k in ("Download.Progress", "Component.Saving", "Component.Extracting",
                                      "Component.Adding")}
    deadline = time.time() + timeout
    while time.time() < deadline:
        row = row_now(session, run)
        if row and not row["working"] and row["status"] and row["status"].split("\n")[0] not in working:
            return row["status"]
        time.sleep(0.2)
    raise AssertionError(f"the install did not end; last row: {row}")


def click_install(session, run, title):
    """Presses the row's button with the real pointer. Under a bare X server the first click after the driver
    changed the focus may go to the window instead; a streamer clicks again, and so does this."""
    before = row_now(session, run)["status"]
    for attempt in range(3):
        place = session.driver("ButtonOnScreen", title=title, component=0, button="installCollection")
        session.click_on_screen(place["x"], place["y"])
        deadline = time.time() + 5
        while time.time() < deadline:
            row = row_now(session, run)
            if row is None or row["working"] or row["status"] != before:
                return
            time.sleep(0.1)
        print(f"note: click {attempt + 1} on Install as a new scene collection changed nothing")
    raise AssertionError("the install button never took a click")


def main():
    args, fixtures, catalogue, fa, en, checks, session, standin, run = one_obs("e2e_scene_collection_install")
    title = catalogue.title(KIT)
    try:
        session.start_signed_in("unlimited", "unlimited-password", until_cards=True)
        session.driver("ShowDock", windowWidth=1600, windowHeight=1000)
        checks.check("OBS offers the host's Remove of a scene collection that a failed install relies on",
                     "on_actionRemoveSceneCollection_triggered(bool)" in
                     session.driver("HostMethods", text="SceneCollection")["methods"])

        # The streamer's own collection: a scene and a source of theirs, saved by OBS.
        first = session.request("GetSceneCollectionList")["currentSceneCollectionName"]
        session.request("CreateScene", {"sceneName": "My scene"})
        session.request("CreateInput", {"sceneName": "My scene", "inputName": "My colour",
                                        "inputKind": "color_source_v3", "inputSettings": {"color": 4278255360}})
        session.wait_for(lambda s: b"My colour" in collection_file(session, first), "OBS saving the collection")
        mine = collection_file(session, first)
        own_scenes = [s["sceneName"] for s in session.request("GetSceneList")["scenes"]]

        # A dialog left open: refused before anything is made. A modal dialog takes every pointer click
        # itself, so the button is pressed through the driver here.
        session.driver("OpenModalDialog")
        session.driver("ClickComponent", title=title, component=0, button="installCollection")
        outcome, _ = run.wait_finished(KIT, button="installCollection")
        checks.check("with a dialog open the row says to close it", outcome == "Component.CloseDialogs", outcome)
        session.driver("CloseModalDialog")
        checks.check("and OBS made no collection", session.request("GetSceneCollectionList")["sceneCollections"]
                     == [first])

        expected = {"fa-IR": PREFIX + title, "en-US": PREFIX + title + " (2)"}
        for language, texts in (("fa-IR", fa), ("en-US", en)):
            if language == "en-US":
                session.driver("ChooseComboItem", name="languageCombo", index=1)
                session.wait_for(lambda s: not s["rtl"], "the switch to English")
                run.use_texts(en)
            name = expected[language]
            click_install(session, run, title)
            status = wait_installed(session, run)
            checks.check(f"{language}: the row says it is installed", status.startswith(
                texts["Component.CollectionInstalled"].split("%1")[0]), status)
            checks.check(f"{language}: naming the new collection, and that Undo does not apply to it",
                         name in status and texts["Component.CollectionInstalled"].split("%1")[1] in status, status)
            collections = session.request("GetSceneCollectionList")
            checks.check(f"{language}: OBS lists the new collection, named after the product, and it is current",
                         collections["currentSceneCollectionName"] == name
                         and first in collections["sceneCollections"], collections)
            scenes = [s["sceneName"] for s in session.request("GetSceneList")["scenes"]]
            full_screen = [PREFIX + c["component_name"] for c in catalogue.components(KIT)
                           if c.get("insert_mode") == "fullscreen_scene"]
            checks.check(f"{language}: it holds the product scene, the full-screen scenes and OBS's own first scene",
                         sorted(scenes) == sorted([PREFIX + title, *full_screen, "Scene"]), scenes)
            checks.check(f"{language}: with the product scene current",
                         session.request("GetCurrentProgramScene")["currentProgramSceneName"] == PREFIX + title)
            items = [i["sourceName"] for i in run.items(PREFIX + title)]
            on_scene = [PREFIX + c["component_name"] for c in catalogue.components(KIT)
                        if c.get("insert_mode") in ("overlay", "webcam_frame")]
            checks.check(f"{language}: the product scene shows the overlays, the frame and the loop in order",
                         items == on_scene, items)
            _, kinds = run.transitions()
            stingers = [PREFIX + c["component_name"] for c in catalogue.components(KIT)
                        if c.get("insert_mode") == "stinger_transition"]
            checks.check(f"{language}: the stinger is among the transitions",
                         all(kinds.get(s) == "obs_stinger_transition" for s in stingers), kinds)
            checks.check(f"{language}: nothing of it is in OBS's history",
                         not session.driver("EditHistory")["undo"]["enabled"], session.driver("EditHistory"))
            checks.check(f"{language}: no dialog is left on screen", session.driver("VisibleDialogs")["dialogs"] == [])
            session.driver("ButtonOnScreen", title=title, component=0, button="installCollection")
            session.screenshot(f"dock-collection-installed-{language}.png")
            session.screen_picture(f"screen-collection-installed-{language}.png")

            # Switching back, as the streamer does under Scene Collection.
            session.request("SetCurrentSceneCollection", {"sceneCollectionName": first})
            session.wait_for(lambda s: session.request("GetSceneCollectionList")["currentSceneCollectionName"]
                             == first, "the switch back")
            back = [s["sceneName"] for s in session.request("GetSceneList")["scenes"]]
            checks.check(f"{language}: back in the streamer's collection, it holds what it held", back == own_scenes,
                         back)
            checks.check(f"{language}: and OBS's saved file of it is unchanged, byte for byte",
                         collection_file(session, first) == mine)

        checks.check("OBS exits cleanly, holding no source", session.stop() == 0)
        checks.check("after the exit the streamer's saved collection is still unchanged",
                     collection_file(session, first) == mine)
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
