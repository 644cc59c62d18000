"""End to end: the cards of the signed-in catalogue show their preview images from the stand-in's image
host, and a card's details dialog opens, pages through its gallery (through a fallback address too),
switches to a component, adds it to OBS from its panel and follows a language switch, in real OBS."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import Checks, ObsSession, Standin, fixture_products, test_arguments  # noqa: E402
from test_dock_shell import locale  # noqa: E402


def has_preview(product):
    return bool(product.get("preview_image")) or bool(product.get("preview_gallery"))


def main():
    args = test_arguments()

    fixtures, products = fixture_products(args.build_dir)
    # The product with the longest gallery and components that have images of their own.
    kit = max((p for p in products if p.get("components")), key=lambda p: len(p.get("preview_gallery", [])))
    gallery = kit["preview_gallery"]
    # The chooser lists the components in the record's order: by sort order, ties as received.
    components = sorted(kit["components"], key=lambda c: c.get("sort_order", 0))
    component = next(i for i, c in enumerate(components, start=1) if c.get("preview_gallery"))
    fa, en = locale(args.source_dir, "fa-IR"), locale(args.source_dir, "en-US")

    checks = Checks()
    session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), "e2e_previews")
    standin = Standin(args.build_dir, session.artifacts,
                      extra=["--catalogue", os.path.join(fixtures, "catalogue.json")])
    try:
        session.start_signed_in()
        session.wait_for(lambda s: any(c["inView"] for c in s["cards"]), "the product cards", timeout=30)

        # Cards are made, and ask for their images, as the streamer scrolls to them.
        expected = [has_preview(p) for p in products]
        deadline = time.time() + 60
        while True:
            listed = session.driver("ListCards", pauseMs=100)["cards"]
            if [c.get("previewShown") for c in listed] == expected or time.time() > deadline:
                break
        checks.check("every card with a gallery shows its first image when scrolled to",
                     [c.get("previewShown") for c in listed] == expected, [c.get("previewShown") for c in listed])
        without = [c for c, shown in zip(listed, expected) if not shown]
        checks.check("cards without a gallery keep their text",
                     all(c["previewLabel"] == fa["Product.PreviewUnavailable"] for c in without), without)
        session.screenshot("cards-with-previews-fa-IR.png")

        session.driver("ClickInCard", title=kit["product_name"], name="detailsButton")
        details = session.wait_for(lambda s: s["details"]["open"] and s["details"]["previewLabel"]["pixmapWidth"] > 0,
                                   "the details dialog's first image")["details"]
        checks.check("the dialog is titled after the product",
                     details["title"] == f"{fa['Gallery.Details']} — {kit['product_name']}", details["title"])
        checks.check("the chooser lists the overview and every component",
                     details["componentSelector"]["items"][0] == fa["Gallery.Overview"]
                     and len(details["componentSelector"]["items"]) == 1 + len(kit["components"]),
                     details["componentSelector"]["items"])
        checks.check("the caption counts the gallery",
                     details["captionLabel"]["text"] ==
                     f"{fa['Gallery.Overview']} · 1/{len(gallery)} · {gallery[0]['label']}", details["captionLabel"])

        # The third image is reached through its fallback address.
        for position in (2, 3):
            session.driver("UseDetails", name="nextButton")
            caption = f"{fa['Gallery.Overview']} · {position}/{len(gallery)} · {gallery[position - 1]['label']}"
            details = session.wait_for(lambda s: s["details"]["captionLabel"]["text"] == caption
                                       and s["details"]["previewLabel"]["pixmapWidth"] > 0,
                                       f"image {position} of the gallery")["details"]
        checks.check("paging reaches an image through its fallback", gallery[2].get("fallback_url"),
                     details["captionLabel"])
        session.driver("ScreenshotDetails", path=os.path.join(session.artifacts, "details-overview-fa-IR.png"))

        session.driver("UseDetails", name="componentSelector", index=component)
        label = components[component - 1]["preview_gallery"][0]["label"]
        details = session.wait_for(lambda s: s["details"]["captionLabel"]["text"].startswith(fa["Gallery.Component"])
                                   and s["details"]["previewLabel"]["pixmapWidth"] > 0,
                                   "the component's first image")["details"]
        checks.check("choosing a component shows its own gallery",
                     details["captionLabel"]["text"].endswith(label), details["captionLabel"])
        checks.check("the dialog's panel holds the chosen component alone",
                     details["componentTitle"]["text"] == components[component - 1]["component_name"]
                     and details["componentAddButton"]["visible"], details.get("componentTitle"))

        scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]
        before = session.request("GetSceneItemList", {"sceneName": scene})["sceneItems"]
        session.driver("UseDetails", name="componentAddButton")
        details = session.wait_for(lambda s: s["details"]["componentAddStatus"]["text"].startswith(fa["Component.Added"]),
                                   "the component added from the dialog", timeout=60)["details"]
        after = session.request("GetSceneItemList", {"sceneName": scene})["sceneItems"]
        added = [i["sourceName"] for i in after if i["sourceName"] not in {b["sourceName"] for b in before}]
        checks.check("adding from the dialog puts the component on the current scene",
                     len(added) == 1 and added[0].startswith("Lumivexa - "), added)
        session.driver("ScreenshotDetails", path=os.path.join(session.artifacts, "details-fa-IR.png"))

        session.driver("ChooseComboItem", name="languageCombo", index=1)
        details = session.wait_for(lambda s: not s["rtl"] and not s["details"]["rtl"], "the switch to English")["details"]
        checks.check("the open dialog follows the switch",
                     details["title"] == f"{en['Gallery.Details']} — {kit['product_name']}"
                     and details["captionLabel"]["text"].startswith(en["Gallery.Component"])
                     and details["nextButton"]["text"] == en["Gallery.Next"], details)
        checks.check("the image stays through the switch", details["previewLabel"]["pixmapWidth"] > 0)
        session.driver("ScreenshotDetails", path=os.path.join(session.artifacts, "details-en-US.png"))
        session.screenshot("cards-with-previews-en-US.png")
        checks.check("OBS exits cleanly while previews are cached", session.stop() == 0)
        checks.check("the plug-in logs its unload", "plugin unloaded" in session.read_log())
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
