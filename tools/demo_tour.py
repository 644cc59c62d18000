"""tools/dev demo --tour: the plug-in's main job, done by itself in real OBS against the stand-in service,
with a captioned screenshot of the whole OBS window at each step: build/artifacts/demo/tour.html, its
pictures in build/artifacts/demo/tour/.
Runs in a network of its own (tools/private-network) on a virtual screen of its own.

A step is a function that gets the Tour and returns its caption; TOUR lists them in order, and the
picture is taken when the step returns. A step drives the dock through the test driver
(tour.session.driver(...)), reads what OBS itself holds over the remote-control protocol
(tour.session.request("GetSceneItemList", ...)), picks products from the stand-in's catalogue
(tour.product(...)) and waits with tour.wait_for(...). Steps that add components into OBS (an overlay on
the current scene, a stinger transition) belong in COMPONENT_STEPS: they run after the product is saved
and before the restart, whose picture then shows them kept too.
"""

import argparse
import html
import json
import os
import re
import shutil
import sys
import time

checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(checkout, "tools"))
sys.path.insert(0, os.path.join(checkout, "tests", "e2e"))
from obs_session import ObsSession, Standin  # noqa: E402
from screen import VirtualScreen, write_png  # noqa: E402


def read_locale(name):
    texts = {}
    with open(os.path.join(checkout, "data", "locale", f"{name}.ini"), encoding="utf-8") as f:
        for line in f:
            found = re.match(r'^([^=#;\s]+)="(.*)"\s*$', line)
            if found:
                texts[found.group(1)] = found.group(2).replace("\\n", "\n")
    return texts


def signed_in(state):
    w = state["widgets"]
    return w["logoutButton"]["visible"] and not w["loginButton"]["visible"]


class Tour:
    def __init__(self, build_dir, artifacts):
        self.build_dir = build_dir
        self.artifacts = artifacts
        with open(os.path.join(build_dir, "fixtures", "catalogue.json"), encoding="utf-8") as f:
            self.products = json.load(f)["products"]
        self.fa, self.en = read_locale("fa-IR"), read_locale("en-US")
        self.screen = VirtualScreen(1600, 1000)
        self.session = ObsSession(build_dir, os.path.join(artifacts, "tour"), "obs", display=self.screen.display)
        self.standin = Standin(build_dir, self.session.artifacts,
                               extra=("--catalogue", os.path.join(build_dir, "fixtures", "catalogue.json")))
        self.shots = []
        # What the steps added into OBS, looked for again after the restart: (what, its name, the listing,
        # what opens the listing for the picture or None when the picture shows it anyway).
        self.kept = []
        # What undoes a step's show for its picture (an open list, say), once the picture is taken.
        self.after_shot = []

    def wait_for(self, predicate, what, timeout=30):
        return self.session.wait_for(predicate, what, timeout=timeout)

    def state_after(self, predicate, what, timeout=10):
        """The dock's state once the predicate holds, or the last one seen when it does not in time."""
        try:
            return self.wait_for(predicate, what, timeout=timeout)
        except AssertionError:
            return self.session.state()

    def product(self, predicate):
        return next(p for p in self.products if predicate(p))

    def shoot(self, name, caption):
        """A picture of the whole OBS window, and a caption for it."""
        geometry = self.screen.window_geometry("OBS ") or (0, 0, self.screen.width, self.screen.height)
        x, y, w, h = geometry
        x, y = max(x, 0), max(y, 0)
        w, h = min(w, self.screen.width - x), min(h, self.screen.height - y)
        rgb, w, h = self.screen.grab(x, y, w, h)
        file = f"tour/{len(self.shots) + 1:02d}-{name}.png"
        write_png(os.path.join(self.artifacts, file), rgb, w, h)
        self.shots.append((file, caption))
        print(f"tour: {len(self.shots):2d}. {caption}", flush=True)

    def close(self):
        try:
            self.session.close()
        finally:
            self.standin.stop()
            self.screen.close()


def start(tour):
    tour.session.start()
    tour.session.driver("ShowDock")
    tour.wait_for(lambda s: s["dockVisible"] and s["widgets"]["loginButton"]["visible"], "the sign-in view")
    return "OBS starts with the Lumivexa dock, in Persian (right to left), asking the streamer to sign in"


def sign_in(tour):
    tour.session.sign_in()
    quota = tour.fa["Quota.Daily"].split("%1")[0]
    tour.wait_for(lambda s: signed_in(s) and any(c["inView"] for c in s["cards"])
                  and s["widgets"]["quotaStatus"]["text"].startswith(quota), "the signed-in catalogue")
    return (f"Signed in as demo: the account's {len(tour.products)} stream designs as cards, and the daily "
            "download quota")


def browse(tour):
    # Down the list to a design made of components, its panel open: what can be done with each part.
    overlay = tour.product(lambda p: p["product_key"] == "neon-corner-overlay")
    tour.session.driver("ShowComponent", title=overlay["product_name"], component=0)
    # Previews arrive one by one after the cards; give them a moment so the picture shows them.
    state = tour.wait_for(lambda s: s["cards"] and all(c["visible"] for c in s["cards"] if c["inView"]),
                          "the cards", timeout=10)
    expect(state["listScroll"] > 0, "the list did not scroll down to the overlay", state["listScroll"])
    time.sleep(2)
    return (f"Browsing: one card per design, with its description, category and version; further down, "
            f"\u201c{overlay['product_name']}\u201d with its parts, each to add into OBS or save")


def match_count(tour):
    """The count under the search line, checked against the cards the list really shows."""
    shown = len(tour.session.driver("ListCards")["cards"])
    total = len(tour.products)
    counted = tour.fa["Products.MatchCount"].replace("%1", str(shown)).replace("%2", str(total))
    label = tour.state_after(lambda s: s["widgets"]["matchCountLabel"]["visible"]
                             and s["widgets"]["matchCountLabel"]["text"] == counted,
                             "the count under the search line")["widgets"]["matchCountLabel"]
    expect(label["text"] == counted, f"the dock does not count {shown} of {total}", label)
    return f"{shown} of {total}"


def search(tour):
    word = tour.product(lambda p: p.get("product_name"))["product_name"].split()[0]
    tour.session.driver("SetText", name="searchEdit", text=word)
    tour.wait_for(lambda s: any(c["visible"] and c["inView"] for c in s["cards"]), "the search")
    return (f"Search: \u201c{word}\u201d keeps the designs whose texts hold it; under the search line, "
            f"{match_count(tour)}")


def filter_category(tour):
    tour.session.driver("SetText", name="searchEdit", text="")
    categories = list(dict.fromkeys(p["category"].strip() for p in tour.products
                                    if isinstance(p.get("category"), str) and p["category"].strip()))
    tour.session.driver("ChooseComboItem", name="categoryCombo", index=1)
    tour.wait_for(lambda s: any(c["visible"] and c["inView"] for c in s["cards"]), "the filter")
    return (f"Filter: the category \u201c{categories[0]}\u201d shows only its designs, "
            f"{match_count(tour)}")


def switch_language(tour):
    tour.session.driver("ChooseComboItem", name="categoryCombo", index=0)
    tour.session.driver("ChooseComboItem", name="languageCombo", index=1)
    tour.wait_for(lambda s: not s["rtl"], "the switch to English")
    return "Language: English from the dock's own chooser, left to right, at once and without a restart"


def save_product(tour):
    whole = tour.product(lambda p: not p.get("components") and p.get("standin", {}).get("file")
                         and p["file_name"].endswith(".zip"))
    tour.session.driver("ClickInCard", title=whole["product_name"], name="downloadButton")
    done = tour.en["Download.Success"]
    tour.wait_for(lambda s: any(c["titleLabel"] == whole["product_name"] and c.get("statusLabel", "").startswith(done)
                                for c in s["cards"]), "the download", timeout=60)
    return f"Save: \u201c{whole['product_name']}\u201d is saved to the Downloads folder; the card says where"


PREFIX = "Lumivexa - "


def expect(condition, what, seen):
    """A step that did not get its result ends the tour, saying what OBS showed instead."""
    if not condition:
        raise RuntimeError(f"tour: {what}; OBS shows: {seen!r}")


def add_component(tour, product):
    """Clicks the first component's add button in the product's card and waits for the row's outcome."""
    title = product["product_name"]
    tour.session.driver("ClickComponent", title=title, component=0, button="add")
    working = {tour.en[k] for k in ("Download.Progress", "Component.Saving", "Component.Extracting",
                                    "Component.Adding")}
    progress = tour.en["Download.ProgressPercent"].split("%1")[0]

    def status(state):
        card = next(c for c in state["cards"] if c["titleLabel"] == title)
        return card["panel"]["components"][0]["add"]["status"]

    state = tour.wait_for(lambda s: status(s) and status(s).split("\n")[0] not in working
                          and not status(s).startswith(progress), f"the add of {title}", timeout=60)
    expect(status(state).split("\n")[0] == tour.en["Component.Added"], f"{title} was not added", status(state))
    tour.session.driver("ShowComponent", title=title, component=0)
    return PREFIX + sorted(product["components"], key=lambda c: c.get("sort_order", 0))[0]["component_name"]


def scene_items(tour):
    scene = tour.session.request("GetCurrentProgramScene")["currentProgramSceneName"]
    items = tour.session.request("GetSceneItemList", {"sceneName": scene})["sceneItems"]
    return [i["sourceName"] for i in sorted(items, key=lambda i: i["sceneItemIndex"])]


def transition_kinds(tour):
    answer = tour.session.request("GetSceneTransitionList")
    return {t["transitionName"]: t["transitionKind"] for t in answer["transitions"]}


def add_overlay(tour):
    overlay = tour.product(lambda p: p["product_key"] == "neon-corner-overlay")
    name = add_component(tour, overlay)
    items = scene_items(tour)
    expect(items and items[-1] == name, f"{name} is not on top of the current scene", items)
    kind = tour.session.request("GetInputSettings", {"inputName": name})["inputKind"]
    expect(kind == "image_source", f"{name} is not an image", kind)
    tour.kept.append(("the overlay", name, scene_items, None))
    return (f"Overlay: \u201c{overlay['product_name']}\u201d adds its corner badge on top of the current "
            f"scene, seen in the preview and as \u201c{name}\u201d in Sources")


def add_stinger(tour):
    stinger = tour.product(lambda p: p["product_key"] == "green-stinger")
    before = tour.session.request("GetCurrentSceneTransition")["transitionName"]
    name = add_component(tour, stinger)
    kinds = transition_kinds(tour)
    expect(kinds.get(name) == "obs_stinger_transition", f"{name} is not a stinger transition", kinds)
    current = tour.session.request("GetCurrentSceneTransition")["transitionName"]
    expect(current == before, f"the add made {current} current instead of keeping {before}", current)
    dialogs = tour.session.driver("VisibleDialogs")["dialogs"]
    expect(not dialogs, "the add left a dialog open", dialogs)
    show_transitions(tour, name, before)
    tour.kept.append(("the stinger", name, transition_kinds, lambda: show_transitions(tour, name, before)))
    return (f"Stinger: \u201c{stinger['product_name']}\u201d adds the transition \u201c{name}\u201d to "
            f"Scene Transitions, listed here, and \u201c{before}\u201d stays current")


def show_transitions(tour, name, current):
    """Opens Scene Transitions' list for the picture, the transition in it and the current one marked."""
    listed = tour.session.driver("OpenHostComboList", item=name)
    expect(listed["current"] == current, f"Scene Transitions does not show {current} current", listed)
    tour.after_shot.append(lambda: tour.session.driver("CloseHostComboList", item=name))


def restart(tour):
    tour.session.stop()
    tour.session.start()
    tour.session.driver("ShowDock")
    tour.wait_for(lambda s: signed_in(s) and s["cards"], "the restored session")
    for what, name, listing, show in tour.kept:
        seen = listing(tour)
        expect(name in seen, f"{what} {name} is gone after the restart", seen)
        if show:
            show()
    kept = " and ".join(what for what, _, _, _ in tour.kept)
    return ("Restart: OBS starts again and the session is restored, with no password asked"
            + (f"; {kept} {'are' if len(tour.kept) > 1 else 'is'} still there" if kept else ""))


# Adding components into OBS, in the order they are shown.
COMPONENT_STEPS = [add_overlay, add_stinger]

# The tour, in order. Each step leaves OBS in the state its picture shows; restart stays last.
TOUR = [start, sign_in, browse, search, filter_category, switch_language, save_product, *COMPONENT_STEPS, restart]


def write_page(tour, path):
    figures = "\n".join(f'<figure><img src="{html.escape(file)}" alt="{html.escape(caption)}">'
                        f"<figcaption>{n}. {html.escape(caption)}</figcaption></figure>"
                        for n, (file, caption) in enumerate(tour.shots, 1))
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Lumivexa for OBS: a tour</title>
<style>body{{font-family:sans-serif;max-width:1640px;margin:2em auto;background:#f4f4f6}}
figure{{margin:0 0 2.5em}}img{{max-width:100%;border:1px solid #888}}figcaption{{font-size:1.15em;margin-top:.4em}}
</style></head><body>
<h1>Lumivexa for OBS: a tour</h1>
<p>Real OBS Studio with the plug-in, against the stand-in marketplace service; each picture is the whole
OBS window after the step its caption names.</p>
{figures}
</body></html>
""")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--artifacts", help="default: build/artifacts/demo")
    args = parser.parse_args()
    artifacts = args.artifacts or os.path.join(args.build_dir, "artifacts", "demo")
    # Only the tour's own files: a demo may be keeping its logs next to them.
    shutil.rmtree(os.path.join(artifacts, "tour"), ignore_errors=True)
    os.makedirs(os.path.join(artifacts, "tour"))
    print("tour: the stand-in service and OBS on a virtual screen, in a network of their own", flush=True)
    tour = Tour(args.build_dir, artifacts)
    try:
        for step in TOUR:
            tour.shoot(step.__name__.replace("_", "-"), step(tour))
            while tour.after_shot:
                tour.after_shot.pop(0)()
    finally:
        tour.close()
        page = os.path.join(artifacts, "tour.html")
        write_page(tour, page)
        print(f"tour: {len(tour.shots)} of {len(TOUR)} steps; the page: {page}", flush=True)
    return 0 if len(tour.shots) == len(TOUR) else 1


if __name__ == "__main__":
    sys.exit(main())
