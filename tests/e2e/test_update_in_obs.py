"""End to end: an update in place in real OBS. An overlay is added from its card, moved and given a filter by
hand through OBS's own remote-control protocol; then the stand-in lists a later version of the product, with
another picture in its archive. The refreshed card says so and offers "Update in OBS" (screenshots in both
languages); the update points the overlay at the new file, and the protocol reads the new file, the same
name, transform and filter; one Edit -> Undo brings the old file back, and Redo the new one."""

import base64
import io
import json
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from test_components import PREFIX, TRANSFORM_KEYS, one_obs  # noqa: E402

KEY = "neon-corner-overlay"
LATER = "1.3.0"
FILTER = "Colour check"


def later_archive(fixtures, products, key, donor):
    """The product's archive with its component's picture replaced by another product's picture: the same
    paths, other bytes."""
    asset = products[key]["components"][0]["asset_path"]
    with zipfile.ZipFile(os.path.join(fixtures, products[donor]["standin"]["file"])) as source:
        picture = source.read(products[donor]["components"][0]["asset_path"])
    out = io.BytesIO()
    with zipfile.ZipFile(os.path.join(fixtures, products[key]["standin"]["file"])) as old, \
            zipfile.ZipFile(out, "w") as new:
        for info in old.infolist():
            entry = zipfile.ZipInfo(info.filename, info.date_time)
            entry.create_system = 3
            entry.external_attr = info.external_attr
            entry.compress_type = zipfile.ZIP_STORED if info.is_dir() else zipfile.ZIP_DEFLATED
            new.writestr(entry, picture if info.filename == asset else old.read(info))
    return out.getvalue(), picture


def later_catalogue(fixtures, key, archive):
    """The fixture catalogue with the product listed in its later version and with the new archive."""
    with open(os.path.join(fixtures, "catalogue.json"), encoding="utf-8") as f:
        document = json.load(f)
    for product in document["products"]:
        if product["product_key"] == key:
            product["product_version"] = LATER
            # The stand-in announces the size and hash of the new bytes.
            product.pop("file_size", None)
            product.pop("sha256", None)
            product["standin"] = {"content_base64": base64.b64encode(archive).decode()}
    return document


def main():
    args, fixtures, catalogue, fa, en, checks, session, standin, run = one_obs("e2e_update_in_obs")
    title = catalogue.title(KEY)

    def component(state):
        """The component's card as the dock shows it; empty while the list is being refilled."""
        card = next((c for c in state["cards"] if c["titleLabel"] == title), None)
        components = card["panel"]["components"] if card else []
        return components[0] if components else {"update": {}}

    def filters(name):
        return [(f["filterName"], f["filterKind"])
                for f in session.request("GetSourceFilterList", {"sourceName": name})["filters"]]

    def transform(scene, item_id):
        found = session.request("GetSceneItemTransform", {"sceneName": scene, "sceneItemId": item_id})
        return {k: found["sceneItemTransform"][k] for k in TRANSFORM_KEYS}

    def showing(predicate, what):
        """Waits until the component's row, scrolled into view, shows what predicate wants: a refreshed list
        makes its cards again, and a card only while it is near the view."""
        def shown(_):
            try:
                session.driver("ShowComponent", title=title, component=0)
            except RuntimeError:
                return False
            return predicate(component(session.state()))
        session.wait_for(shown, what)
        return session.state()

    def shown_file(name):
        return session.request("GetInputSettings", {"inputName": name})["inputSettings"].get("file")

    try:
        session.start_signed_in("unlimited", "unlimited-password", until_cards=True)
        scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]

        old_path = run.add(KEY)
        item = run.items(scene)[-1]
        name = item["sourceName"]
        checks.check("the overlay shows the product's file", shown_file(name) == old_path, shown_file(name))

        # By hand, through OBS's own protocol: a move, a scale, and a filter.
        session.request("SetSceneItemTransform", {"sceneName": scene, "sceneItemId": item["sceneItemId"],
                                                  "sceneItemTransform": {"positionX": 321.0, "positionY": 123.0,
                                                                         "rotation": 12.0}})
        session.request("CreateSourceFilter", {"sourceName": name, "filterName": FILTER,
                                               "filterKind": "color_filter_v2", "filterSettings": {}})
        moved = transform(scene, item["sceneItemId"])
        order = [i["sourceName"] for i in run.items(scene)]
        checks.check("the move took", abs(moved["positionX"] - 321.0) < 0.01 and abs(moved["rotation"] - 12.0) < 0.01,
                     moved)
        state = session.state()
        checks.check("at the fixture's version the row offers no update",
                     "updateAvailable" not in component(state) and not component(state)["update"]["visible"],
                     component(state))

        # The catalogue lists a later version, with another picture.
        products = {p["product_key"]: p for p in json.load(open(os.path.join(fixtures, "catalogue.json"),
                                                                 encoding="utf-8"))["products"]}
        archive, picture = later_archive(fixtures, products, KEY, "alert-box-overlay")
        answer = standin.control("/catalogue", later_catalogue(fixtures, KEY, archive))
        checks.check("the stand-in lists the later version", answer.get("success"), answer)
        session.driver("Click", name="refreshButton")
        old_version = catalogue.products[KEY]["product_version"]
        offer = fa["Component.UpdateAvailable"].replace("%1", "\u2066" + LATER + "\u2069").replace(
            "%2", "\u2066" + old_version + "\u2069")
        state = showing(lambda c: c.get("updateAvailable") == offer, "the Persian offer")
        row = component(state)["update"]
        checks.check("the Persian row offers the update", row["visible"] and row["enabled"]
                     and fa["Component.Update"].replace("OBS", "\u2066OBS\u2069") in row["text"], row)
        session.driver("ShowComponent", title=title, component=0)
        session.screenshot("row-offers-update-fa-IR.png")
        session.driver("ChooseComboItem", name="languageCombo", index=1)
        session.wait_for(lambda s: not s["rtl"], "the switch to English")
        run.use_texts(en)
        offer = en["Component.UpdateAvailable"].replace("%1", LATER).replace("%2", old_version)
        state = showing(lambda c: c.get("updateAvailable") == offer, "the English offer")
        checks.check("the English row offers the update", component(state)["update"]["text"] == en["Component.Update"],
                     component(state)["update"])
        session.driver("ShowComponent", title=title, component=0)
        session.screenshot("row-offers-update-en-US.png")

        run.click(KEY, 0, "update")
        outcome, new_path = run.wait_finished(KEY, 0, "update")
        checks.check("the row says it is updated", outcome == "Component.Updated", (outcome, new_path))
        session.screenshot("row-updated-en-US.png")
        with open(new_path, "rb") as f:
            checks.check("the new file holds the later version's picture", f.read() == picture)
        checks.check("OBS shows the new file", shown_file(name) == new_path and new_path != old_path,
                     (shown_file(name), old_path))
        checks.check("the overlay keeps its name, place in the scene and item",
                     [i["sourceName"] for i in run.items(scene)] == order
                     and run.items(scene)[-1]["sceneItemId"] == item["sceneItemId"], run.items(scene))
        checks.check("and its transform", transform(scene, item["sceneItemId"]) == moved,
                     (transform(scene, item["sceneItemId"]), moved))
        checks.check("and its filter", filters(name) == [(FILTER, "color_filter_v2")], filters(name))
        state = showing(lambda c: not c["update"].get("visible", True), "the offer gone")
        checks.check("the offer is gone", "updateAvailable" not in component(state), component(state))
        history = session.driver("EditHistory")
        checks.check("the update is one entry of OBS's history, named in OBS's English",
                     history["undo"]["enabled"] and history["undo"]["text"].endswith(
                         en["Undo.Update"].replace("%1", catalogue.components(KEY)[0]["component_name"])),
                     history)

        run.edit("undo")
        checks.check("one Undo brings the old file back", shown_file(name) == old_path, shown_file(name))
        checks.check("with the transform and the filter still there",
                     transform(scene, item["sceneItemId"]) == moved and filters(name) == [(FILTER, "color_filter_v2")])
        state = showing(lambda c: c["update"].get("visible"), "the offer back after the undo")
        checks.check("the row says the update was taken back",
                     component(state)["update"]["status"].startswith(en["Component.UpdateUndone"]),
                     component(state)["update"])
        run.edit("redo")
        checks.check("Redo shows the new file again", shown_file(name) == new_path, shown_file(name))
        showing(lambda c: not c["update"].get("visible", True), "the offer gone after the redo")
        said = session.undo_complaints()
        checks.check("and none of it had anything to complain about", said == [], said)

        session.driver("ChooseComboItem", name="languageCombo", index=0)
        session.wait_for(lambda s: s["rtl"], "the switch back to Persian")
        session.driver("ShowComponent", title=title, component=0)
        session.screenshot("row-updated-fa-IR.png")
        checks.check("OBS exits cleanly", session.stop() == 0)
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
