"""End to end: what the dock put into real OBS taken out again with its panel's "Remove from OBS", pressed
with real clicks, and the dock's question answered with real clicks: first one component, then the whole
product. Read back over obs-websocket: exactly its objects go (the streamer's own source stays), OBS's
history holds one entry named in OBS's language, Undo brings everything back with the same UUIDs,
scene-item ids, order, transforms and filters, and Redo takes it out again. Screenshots of the question in
both languages are kept."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from test_components import PREFIX, one_obs  # noqa: E402

KIT = "complete-stream-kit"


def snapshot(session, run):
    """Every scene with its items (source, UUID, id, transform, filters) and every input by UUID; the
    transitions by name (a stinger the host makes again gets a UUID of its own)."""
    scenes = {}
    for scene in session.request("GetSceneList")["scenes"]:
        items = []
        for item in run.items(scene["sceneName"]):
            filters = []
            if item["inputKind"]:
                filters = [(f["filterName"], f["filterKind"], f["filterEnabled"]) for f in
                           session.request("GetSourceFilterList", {"sourceUuid": item["sourceUuid"]})["filters"]]
            items.append((item["sourceName"], item["sourceUuid"], item["sceneItemId"],
                          sorted(item["sceneItemTransform"].items()), filters))
        scenes[(scene["sceneName"], scene["sceneUuid"])] = items
    inputs = sorted((i["inputName"], i["inputUuid"]) for i in session.request("GetInputList")["inputs"])
    _, transitions = run.transitions()
    return {"scenes": scenes, "inputs": inputs, "transitions": transitions}


def difference(now, expected):
    """What differs between two snapshots, for a failure's message."""
    found = {}
    for part in ("inputs", "transitions"):
        if now[part] != expected[part]:
            found[part] = (now[part], expected[part])
    for key in set(now["scenes"]) | set(expected["scenes"]):
        if now["scenes"].get(key) != expected["scenes"].get(key):
            found[key] = (now["scenes"].get(key), expected["scenes"].get(key))
    return found


def settled(session, run, expected, timeout=15):
    deadline = time.time() + timeout
    while True:
        now = snapshot(session, run)
        if now == expected or time.time() > deadline:
            return now
        time.sleep(0.2)


def press(session, title, component, button):
    """Presses a panel's button with the real pointer until the dock's question shows. Under a bare X server
    the first click after the driver moved things may go to the window instead; a streamer clicks again."""
    for attempt in range(3):
        place = session.driver("ButtonOnScreen", title=title, component=component, button=button)
        session.click_on_screen(place["x"], place["y"])
        deadline = time.time() + 5
        while time.time() < deadline:
            question = session.driver("QuestionOnScreen")
            if question["shown"]:
                return question
            time.sleep(0.1)
        print(f"note: click {attempt + 1} on {button} of {title} showed no question")
    raise AssertionError(f"{button} of {title} never took a click")


def answer(session, question, which="lumivexaQuestionConfirm"):
    for attempt in range(3):
        session.click_on_screen(question[which]["x"], question[which]["y"])
        deadline = time.time() + 5
        while time.time() < deadline:
            if not session.driver("QuestionOnScreen")["shown"]:
                return
            time.sleep(0.1)
        print(f"note: click {attempt + 1} on the question's {which} changed nothing")
    raise AssertionError("the question never took the answer")


def main():
    args, fixtures, catalogue, fa, en, checks, session, standin, run = one_obs("e2e_remove_from_obs")
    title = catalogue.title(KIT)
    components = catalogue.components(KIT)
    overlay = PREFIX + components[0]["component_name"]
    try:
        session.start_signed_in("unlimited", "unlimited-password", until_cards=True)
        session.driver("ShowDock", windowWidth=1600, windowHeight=1000)
        # The streamer's own source on their scene, before anything of the dock.
        scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]
        session.request("CreateInput", {"sceneName": scene, "inputName": "My colour",
                                        "inputKind": "color_source_v3", "inputSettings": {}})
        empty = snapshot(session, run)

        # Set up through the driver: the whole kit in OBS, the overlay on the streamer's scene too, with a
        # filter of the streamer's on it.
        run.click(KIT, button="addAll")
        outcome, _ = run.wait_finished(KIT, button="addAll", timeout=120)
        checks.check("the kit is in OBS", outcome == "Component.AddedAll", outcome)
        session.request("CreateSceneItem", {"sceneName": scene, "sourceName": overlay})
        session.request("CreateSourceFilter", {"sourceName": overlay, "filterName": "Colour check",
                                               "filterKind": "color_filter_v2", "filterSettings": {"opacity": 0.5}})
        session.wait_for(lambda s: run.row(s, KIT, 0, "remove")["visible"], "the component's Remove offered")
        whole = snapshot(session, run)

        # One component, in Persian.
        question = press(session, title, 0, "remove")
        session.screen_picture("question-remove-component-fa-IR.png")
        named = components[0]["component_name"]
        checks.check("fa-IR: the question names the component and how many sources, scenes and transitions go",
                     question["rtl"] and named in question["text"] and question["text"] == fa["Remove.Question"]
                     .replace("%1", "\u2068" + named + "\u2069").replace("%2", "1").replace("%3", "0")
                     .replace("%4", "0"), question)
        answer(session, question, "lumivexaQuestionKeep")
        checks.check("fa-IR: keeping leaves everything", snapshot(session, run) == whole)
        question = press(session, title, 0, "remove")
        answer(session, question)
        now = session.wait_for(lambda s: run.row(s, KIT, 0, "remove")["status"], "the row's outcome")
        checks.check("fa-IR: the row says it was removed", run.row(now, KIT, 0, "remove")["status"]
                     == fa["Component.Removed"], run.row(now, KIT, 0, "remove"))
        after_one = snapshot(session, run)
        names = [name for name, _ in after_one["inputs"]]
        checks.check("fa-IR: the overlay is gone from OBS, from every scene", overlay not in names and not any(
            item[0] == overlay for items in after_one["scenes"].values() for item in items), after_one)
        checks.check("fa-IR: the streamer's source and the kit's other sources stay",
                     "My colour" in names and len(names) == len(whole["inputs"]) - 1, names)
        history = session.driver("EditHistory")
        entry = en["Undo.Remove"].replace("%1", named)
        checks.check("the entry is on top of OBS's history, named in OBS's English",
                     history["undo"]["enabled"] and history["undo"]["text"].endswith(entry), (history, entry))
        session.driver("EditMenuScreenshot", path=os.path.join(session.artifacts, "edit-menu-remove.png"))
        run.edit("undo")
        back = settled(session, run, whole)
        checks.check("Undo brings the overlay back with its UUIDs, item ids, order, transforms and filters",
                     back == whole, difference(back, whole))
        run.edit("redo")
        checks.check("Redo removes it again", settled(session, run, after_one) == after_one)
        run.edit("undo")
        checks.check("and a second Undo brings it back again", settled(session, run, whole) == whole)

        # The whole product, in English.
        session.driver("ChooseComboItem", name="languageCombo", index=1)
        session.wait_for(lambda s: not s["rtl"], "the switch to English")
        run.use_texts(en)
        question = press(session, title, 0, "removeAll")
        session.screen_picture("question-remove-product-en-US.png")
        checks.check("en-US: the question names the product", not question["rtl"] and title in question["text"],
                     question)
        answer(session, question)
        gone = settled(session, run, empty)
        checks.check("en-US: everything of the kit is gone, the streamer's scene and source are as they were",
                     gone == empty, difference(gone, empty))
        run.edit("undo")
        back = settled(session, run, whole)
        checks.check("en-US: Undo brings all of it back, equal, with the same UUIDs and ids", back == whole,
                     (back, whole))
        run.edit("redo")
        checks.check("en-US: Redo removes all of it again", settled(session, run, gone) == gone)

        said = session.undo_complaints()
        checks.check("no undo or redo had anything to complain about", said == [], said)
        checks.check("OBS exits cleanly, holding no source", session.stop() == 0)
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
