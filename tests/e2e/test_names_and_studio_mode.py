"""End to end: what the dock puts into real OBS when the service names a component oddly, and where it puts
an overlay in Studio Mode, read back through OBS's own remote-control protocol. A NUL would cut the name
OBS keeps (and a search for a free name would never end); a line break would split OBS's lists; both are
cleaned first, for inputs and for stingers alike. In Studio Mode an overlay goes to the preview scene, as
OBS's own Add Source does, and its undo and redo find it there."""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from test_components import PREFIX, one_obs  # noqa: E402

# The service's own names, as it may send them.
ODD_NAMES = {
    "neon-corner-overlay": "Corner\u0000badge",
    "alert-box-overlay": "Alert\nbox\r",
    "glitch-stinger": "Glitch\u0000a",
}


def odd_catalogue(path):
    """The fixture catalogue with the odd names put in."""
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    for product in document["products"]:
        if product["product_key"] in ODD_NAMES:
            product["components"][0]["component_name"] = ODD_NAMES[product["product_key"]]
    return json.dumps(document).encode()


def main():
    args, fixtures, catalogue, fa, _, checks, session, standin, run = one_obs("e2e_names_and_studio_mode")
    try:
        standin.put("/catalogue", odd_catalogue(os.path.join(fixtures, "catalogue.json")))
        session.start()
        session.driver("ShowDock")
        session.wait_for(lambda s: s["dockVisible"] and s["widgets"]["loginButton"]["visible"], "the sign-in view")
        session.driver("SetText", name="usernameEdit", text="unlimited")
        session.driver("SetText", name="passwordEdit", text="unlimited-password")
        session.driver("Click", name="loginButton")
        session.wait_for(lambda s: any(c["inView"] for c in s["cards"]), "the product cards")
        scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]
        first_transition, transitions_before = run.transitions()

        # A NUL, twice: each add ends, under the name OBS keeps, numbered.
        run.add("neon-corner-overlay")
        run.add("neon-corner-overlay")
        names = [item["sourceName"] for item in run.items(scene)]
        checks.check("a name with a NUL is added twice, cleaned and numbered",
                     names[-2:] == [PREFIX + "Corner badge", PREFIX + "Corner badge (2)"], names)
        # Line breaks: one line in OBS's lists.
        run.add("alert-box-overlay")
        names = [item["sourceName"] for item in run.items(scene)]
        checks.check("a name with line breaks is one line", names[-1] == PREFIX + "Alert box ", names)
        inputs = [i["inputName"] for i in session.request("GetInputList")["inputs"]]
        checks.check("no input name holds a control character",
                     all(ch >= " " for name in inputs for ch in name), inputs)

        # A stinger whose name has a NUL, twice: both made, found and set; nothing stray.
        path = run.add("glitch-stinger")
        run.add("glitch-stinger")
        current, kinds = run.transitions()
        made = sorted(set(kinds) - set(transitions_before))
        checks.check("a stinger with a NUL in its name is made and numbered, nothing else",
                     made == [PREFIX + "Glitch a", PREFIX + "Glitch a (2)"], made)
        checks.check("the previous transition stays current", current == first_transition, current)
        for name in made:
            settings = run.transition_settings(name)
            checks.check(f"{name} plays its file", settings.get("path") == path, settings)
        checks.check("no dialog is left on screen", session.driver("VisibleDialogs")["dialogs"] == [],
                     session.driver("VisibleDialogs"))

        # Studio Mode: the preview shows another scene than the programme.
        session.request("CreateScene", {"sceneName": "Preview side"})
        session.request("SetStudioModeEnabled", {"studioModeEnabled": True})
        session.wait_for(lambda s: session.request("GetStudioModeEnabled")["studioModeEnabled"], "Studio Mode")
        session.request("SetCurrentPreviewScene", {"sceneName": "Preview side"})
        session.wait_for(lambda s: session.request("GetCurrentPreviewScene")["currentPreviewSceneName"]
                         == "Preview side", "the preview scene")
        programme = [item["sourceName"] for item in run.items(scene)]
        run.add("solo-logo-overlay")
        logo = PREFIX + catalogue.components("solo-logo-overlay")[0]["component_name"]
        preview = [item["sourceName"] for item in run.items("Preview side")]
        checks.check("in Studio Mode the overlay goes to the preview scene", preview == [logo], preview)
        checks.check("and the programme stays as viewers see it",
                     [item["sourceName"] for item in run.items(scene)] == programme
                     and session.request("GetCurrentProgramScene")["currentProgramSceneName"] == scene)
        session.screenshot("dock-after-studio-mode-add.png")

        run.edit("undo")
        deadline = time.time() + 10
        while run.items("Preview side") and time.time() < deadline:
            time.sleep(0.2)
        checks.check("undo takes it out of the preview scene", run.items("Preview side") == [],
                     run.items("Preview side"))
        run.edit("redo")
        deadline = time.time() + 10
        while not run.items("Preview side") and time.time() < deadline:
            time.sleep(0.2)
        preview = [item["sourceName"] for item in run.items("Preview side")]
        checks.check("redo puts it back there, not on the programme",
                     preview == [logo] and [item["sourceName"] for item in run.items(scene)] == programme, preview)
        session.request("SetStudioModeEnabled", {"studioModeEnabled": False})

        said = session.undo_complaints()
        checks.check("undo and redo had nothing to complain about", said == [], said)
        checks.check("OBS exits cleanly", session.stop() == 0)
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
