"""Hours of a streamer's work in one real OBS under Xvfb, driven through the test driver: signs out and in,
refreshes the catalogue, adds every kind of component and takes each add back and makes it again with OBS's
own Edit -> Undo and Redo, scrolls the product list while its previews load, and switches scene
collections. Every 25 cycles it samples what the OBS process holds (resident memory, open descriptors,
threads) and what OBS lists (sources, scenes, transitions), and prints for each the growth per 100 cycles
after a warm-up. OBS's counts are also compared after every undo with those before the add.

Every kind of add has an anchor in the same OBS, run just before the dock's phase of that kind: the same
objects, as one add by the dock made them (inputs with their kinds and settings, the scenes they sit on),
made and removed through obs-websocket, twice a cycle as the add and the redo make them, so that what OBS's
own sources cost is told apart from what the dock holds. obs-websocket cannot make a transition: a
stinger's anchor is its video as a plain media source, which is what the stinger itself plays.

The counts are arguments, or words of LUMIVEXA_SOAK ("signins=20 adds=10"), which tools/dev passes into the
root; a quick run takes small ones."""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from obs_session import LeakAtExit, ObsSession, Standin, fixture_products  # noqa: E402

COUNTS = {"signins": 200, "refreshes": 500, "adds": 300, "previews": 2000, "collections": 50}
SAMPLE_EVERY = 25
# One product a kind; the stinger's come last, so that any trouble its undo leaves at exit comes after
# every other figure is in.
KINDS = (("overlay", "neon-corner-overlay"), ("webcam_frame", "minimal-cam-frame"),
         ("media_loop", "pulse-media-loop"), ("fullscreen_scene", "starting-soon-scene"),
         ("add_all", "complete-stream-kit"), ("stinger", "green-stinger"))
# The figures of the process that each kind's growth is compared with its anchor's on.
ANCHORED = ("memory", "descriptors", "threads")
# How long OBS may take to list what obs-websocket made, on a loaded machine.
LISTING_TIMEOUT = 60
# Per 100 cycles; the process figures from /proc, the object counts from obs-websocket.
GOALS = {"memory": ("MiB", 2.0), "descriptors": ("", 0.0), "threads": ("", 0.0), "sources": ("", 0.0),
         "scenes": ("", 0.0), "transitions": ("", 0.0)}


def counts_from(arguments):
    """The cycle counts: the defaults, then LUMIVEXA_SOAK's words, then the arguments."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    for name, default in COUNTS.items():
        parser.add_argument(f"--{name}", type=int)
    args = parser.parse_args(arguments)
    counts = dict(COUNTS)
    for word in os.environ.get("LUMIVEXA_SOAK", "").replace(",", " ").split():
        name, _, value = word.partition("=")
        if name not in counts or not value.isdigit():
            parser.error(f"LUMIVEXA_SOAK: '{word}' is not one of {', '.join(f'{n}=N' for n in counts)}")
        counts[name] = int(value)
    for name in counts:
        if getattr(args, name) is not None:
            counts[name] = getattr(args, name)
    return args.build_dir, counts


def process_figures(pid):
    """Resident memory in MiB, open descriptors and threads of a process, from /proc."""
    figures = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key == "VmRSS":
                figures["memory"] = int(value.split()[0]) / 1024
            elif key == "Threads":
                figures["threads"] = int(value)
    figures["descriptors"] = len(os.listdir(f"/proc/{pid}/fd"))
    return figures


def slope(points):
    """The least-squares growth of value per cycle over (cycle, value) points."""
    n = len(points)
    mean_x = sum(x for x, _ in points) / n
    mean_y = sum(y for _, y in points) / n
    spread = sum((x - mean_x) ** 2 for x, _ in points)
    return sum((x - mean_x) * (y - mean_y) for x, y in points) / spread if spread else 0.0


class Soak:
    def __init__(self, session, products):
        self.session = session
        self.titles = {p["product_key"]: p["product_name"] for p in products}
        self.previews = sum(bool(p.get("preview_image") or p.get("preview_gallery")) for p in products)
        self.undo_mismatches = []
        self.failures = []
        self.unlisted = 0

    # What OBS holds, as it lists it itself.
    def objects(self):
        return {"sources": len(self.session.request("GetInputList")["inputs"]),
                "scenes": len(self.session.request("GetSceneList")["scenes"]),
                "transitions": len(self.session.request("GetSceneTransitionList")["transitions"])}

    def sample(self):
        return {**process_figures(self.session.obs.pid), **self.objects()}

    def settled_objects(self, expected, timeout=15):
        """OBS's counts once they equal what is expected, or when time is up: OBS takes an item out of
        its scene a moment after its source was removed."""
        deadline = time.time() + timeout
        while True:
            now = self.objects()
            if now == expected or time.time() > deadline:
                return now
            time.sleep(0.05)

    def changed_objects(self, before, timeout=120, still=0.1):
        """OBS's counts once they differ from before and have held still for a while: a full-screen
        scene comes with its picture, one after the other, and "Add all" makes a whole design."""
        deadline = time.time() + timeout
        last, since = before, time.time()
        while time.time() < deadline:
            time.sleep(0.1)
            now = self.objects()
            if now != last:
                last, since = now, time.time()
            elif now != before and time.time() - since >= still:
                return now
        return last

    @staticmethod
    def stillness(kind):
        """How long OBS's counts must hold still before an add of this kind counts as done."""
        return 2.0 if kind == "add_all" else 0.1

    def press_add(self, kind, key):
        """The dock's add of the kind: one component's, or the whole product's "Add all"."""
        self.session.driver("ClickComponent", title=self.titles[key], component=0,
                            button="addAll" if kind == "add_all" else "add")

    def run_phase(self, name, total, cycle):
        """Runs cycle until total cycles are done (a cycle may count for several, as a scroll through
        the list loads many previews) and prints the growth of every figure per 100 cycles after the
        first fifth (at least the first sample) as warm-up."""
        if total <= 0:
            return
        started = time.time()
        samples = [(0, self.sample())]
        done = 0
        while done < total:
            done += cycle(done)
            if done // SAMPLE_EVERY != samples[-1][0] // SAMPLE_EVERY or done >= total:
                samples.append((done, self.sample()))
        kept = [s for s in samples if s[0] >= total // 5 and s[0] > 0]
        if len(kept) < 2:
            kept = samples[1:] if len(samples) > 2 else samples
        growths = {}
        for figure, (unit, goal) in GOALS.items():
            growth = growths[figure] = 100 * slope([(x, s[figure]) for x, s in kept])
            first, last = samples[0][1][figure], samples[-1][1][figure]
            verdict = "" if growth <= goal + (0.05 if unit else 0.5) else " MISSED"
            print(f"BENCH soak_{name}_{figure}_per_100 value={growth:.2f}{unit} goal=<={goal:g}{unit}{verdict} "
                  f"({done} cycles, {first:.1f} to {last:.1f}, {len(kept)} samples after warm-up)", flush=True)
        print(f"soak: {name}: {done} cycles in {time.time() - started:.0f}s", flush=True)
        return growths

    # The cycles.
    def sign_out_and_in(self, _):
        self.session.driver("Click", name="logoutButton")
        self.session.wait_for(lambda s: s["widgets"]["loginButton"]["visible"], "the sign-in view")
        self.session.sign_in("unlimited", "unlimited-password")
        self.session.wait_for(lambda s: s["widgets"]["logoutButton"]["visible"] and any(c["inView"] for c in s["cards"]),
                              "the product cards", timeout=30)
        return 1

    def refresh(self, _):
        self.session.driver("Click", name="refreshButton")
        self.session.wait_for(lambda s: s["widgets"]["refreshButton"]["enabled"] and any(c["inView"] for c in s["cards"]),
                              "the refreshed catalogue", timeout=30)
        return 1

    def scroll_through(self, _):
        """One scroll from the top to the end of the list: every card made again shows its preview."""
        cards = self.session.driver("ListCards", pauseMs=100)["cards"]
        return max(1, sum(bool(c.get("previewShown")) for c in cards))

    def switch_collections(self, number):
        """To the other scene collection and back again."""
        for name in (self.other_collection, self.collection):
            self.session.request("SetCurrentSceneCollection", {"sceneCollectionName": name})
            self.session.wait_for(lambda s: self.session.request("GetSceneCollectionList")[
                "currentSceneCollectionName"] == name, f"the scene collection {name}")
            self.session.wait_for(lambda s: s.get("contentFound"), "the dock")
        return 1

    def add_cycle(self, kind, key):
        """Adds one component of the product, takes it back, makes it again and takes it back again: OBS's
        counts must be those before the add after each undo, and those after the add after the redo."""
        def cycle(number):
            before = self.objects()
            self.press_add(kind, key)
            added = self.changed_objects(before, still=self.stillness(kind))
            if added == before:
                self.failures.append(f"{kind} add {number}: OBS's counts did not change")
                return 1
            for action, expected in (("undo", before), ("redo", added), ("undo", before)):
                self.session.driver("TriggerEdit", action=action)
                now = self.settled_objects(expected)
                if now != expected:
                    self.undo_mismatches.append(f"{kind} {action} {number}: {now} instead of {expected}")
            return 1
        return cycle

    def listing(self):
        """The names OBS lists: inputs with their kinds, scenes, transitions."""
        return ({i["inputName"]: i["inputKind"] for i in self.session.request("GetInputList")["inputs"]},
                {sc["sceneName"] for sc in self.session.request("GetSceneList")["scenes"]},
                {t["transitionName"] for t in self.session.request("GetSceneTransitionList")["transitions"]})

    def blueprint(self, kind, key):
        """What one add of the kind makes, found by making it with the dock and taking it back: the new
        scenes, and each new input with its kind, its settings and the scene it sits on (a new one, or
        the programme). A new stinger stands as its video in a plain media source."""
        inputs, scenes, transitions = self.listing()
        counts = self.objects()
        self.press_add(kind, key)
        self.changed_objects(counts, still=self.stillness(kind))
        now_inputs, now_scenes, now_transitions = self.listing()
        programme = self.session.request("GetCurrentProgramScene")["currentProgramSceneName"]
        new_scenes = sorted(now_scenes - scenes)
        holders = {}
        for scene in new_scenes + [programme]:
            for item in self.session.request("GetSceneItemList", {"sceneName": scene})["sceneItems"]:
                holders.setdefault(item["sourceName"], scene)
        made = []
        for name in sorted(set(now_inputs) - set(inputs)):
            settings = self.session.request("GetInputSettings", {"inputName": name})["inputSettings"]
            made.append((now_inputs[name], settings, holders.get(name, programme)))
        for name in sorted(now_transitions - transitions):
            path = self.session.driver("TransitionSettings", name=name)["settings"].get("path", "")
            made.append(("ffmpeg_source", {"local_file": path, "looping": False}, programme))
        self.session.driver("TriggerEdit", action="undo")
        self.settled_objects(counts)
        return new_scenes, made

    def anchor_cycle(self, new_scenes, made):
        """The shape of an add cycle without the dock: the same scenes and inputs made through
        obs-websocket and removed again, twice. A cycle counts only once OBS lists everything it made; one
        that OBS never lists is a failure of the run, named at its end."""
        def cycle(number):
            before = self.objects()
            for turn in range(2):
                tag = f"Soak anchor {number}.{turn}"
                scene_names = {scene: f"{tag} scene {i}" for i, scene in enumerate(new_scenes)}
                for name in scene_names.values():
                    self.session.request("CreateScene", {"sceneName": name})
                input_names = []
                for i, (input_kind, settings, scene) in enumerate(made):
                    name = f"{tag} input {i}"
                    self.session.request("CreateInput", {"sceneName": scene_names.get(scene, scene),
                                                         "inputName": name, "inputKind": input_kind,
                                                         "inputSettings": settings})
                    input_names.append(name)
                if not self.listed(input_names, scene_names.values()):
                    self.unlisted += 1
                    self.failures.append(f"anchor {tag}: OBS did not list everything it made within "
                                         f"{LISTING_TIMEOUT} s")
                # The scenes first: an item of a scene that is not on screen keeps its input alive until
                # its scene goes.
                for name in scene_names.values():
                    self.session.request("RemoveScene", {"sceneName": name})
                for name in input_names:
                    self.remove_input_if_there(name)
                self.settled_objects(before)
            return 1
        return cycle

    def remove_input_if_there(self, name):
        """Removes the input unless it went with its scene, which OBS lets go of a moment after the
        scene was removed."""
        try:
            self.session.request("RemoveInput", {"inputName": name})
        except RuntimeError as error:
            if "No source was found" not in str(error):
                raise

    def listed(self, inputs, scenes):
        """Whether OBS lists every one of these inputs and scenes within the listing time."""
        deadline = time.time() + LISTING_TIMEOUT
        while True:
            listed_inputs, listed_scenes, _ = self.listing()
            if set(inputs) <= set(listed_inputs) and set(scenes) <= listed_scenes:
                return True
            if time.time() > deadline:
                return False
            time.sleep(0.05)


def main():
    build_dir, counts = counts_from(sys.argv[1:])
    _, products = fixture_products(build_dir)
    catalogue = os.path.join(build_dir, "fixtures", "catalogue.json")
    session = ObsSession(build_dir, os.path.join(build_dir, "artifacts"), "bench_obs_soak")
    standin = Standin(build_dir, session.artifacts, extra=["--catalogue", catalogue])
    soak = Soak(session, products)
    print("soak: counts " + " ".join(f"{k}={v}" for k, v in counts.items()), flush=True)
    status = 0
    try:
        session.start()
        session.driver("ShowDock")
        session.wait_for(lambda s: s["widgets"]["loginButton"]["visible"], "the sign-in view")
        session.sign_in("unlimited", "unlimited-password")
        session.wait_for(lambda s: any(c["inView"] for c in s["cards"]), "the product cards", timeout=30)
        soak.collection = session.request("GetSceneCollectionList")["currentSceneCollectionName"]
        soak.other_collection = "Soak"
        session.request("CreateSceneCollection", {"sceneCollectionName": soak.other_collection})
        session.wait_for(lambda s: session.request("GetSceneCollectionList")["currentSceneCollectionName"]
                         == soak.other_collection, "the second scene collection")
        session.request("SetCurrentSceneCollection", {"sceneCollectionName": soak.collection})
        session.wait_for(lambda s: session.request("GetSceneCollectionList")["currentSceneCollectionName"]
                         == soak.collection, "the first scene collection back")
        # Short transitions: every undo of a stinger waits for none.
        session.request("SetCurrentSceneTransitionDuration", {"transitionDuration": 50})

        soak.run_phase("signin", counts["signins"], soak.sign_out_and_in)
        soak.run_phase("refresh", counts["refreshes"], soak.refresh)
        soak.run_phase("preview", counts["previews"], soak.scroll_through)
        soak.run_phase("collection", counts["collections"], soak.switch_collections)
        for kind, key in KINDS:
            if counts["adds"] <= 0:
                break
            # The first few hundred media sources of a fresh OBS grow its heap whoever makes them, and
            # the phase after them grows far less; the anchor goes first so that such growth is counted
            # as OBS's own and not as the dock's.
            anchor = soak.run_phase(f"anchor_{kind}", counts["adds"], soak.anchor_cycle(*soak.blueprint(kind, key)))
            ours = soak.run_phase(f"add_{kind}", counts["adds"], soak.add_cycle(kind, key))
            for figure in ANCHORED:
                unit = GOALS[figure][0]
                if anchor[figure] > (0.05 if unit else 0.5):
                    ratio = ours[figure] / anchor[figure]
                    verdict = "" if ratio <= 1.0 else " MISSED"
                    ratio_text = f"{ratio:.2f}"
                else:
                    # An anchor that did not grow makes no ratio: ours must not grow past the absolute goal.
                    verdict = "" if ours[figure] <= GOALS[figure][1] + (0.05 if unit else 0.5) else " MISSED"
                    ratio_text = "n/a"
                print(f"BENCH soak_{kind}_{figure}_per_100 ours={ours[figure]:.2f}{unit} "
                      f"anchor={anchor[figure]:.2f}{unit} ratio={ratio_text} goal=ratio<=1.0{verdict} "
                      f"(anchor: the same objects made and removed through obs-websocket)", flush=True)
        print(f"BENCH soak_anchor_cycles_not_listed value={soak.unlisted} goal=0", flush=True)
        undos = 2 * counts["adds"] * len(KINDS)
        print(f"BENCH soak_undo_counts_not_restored value={len(soak.undo_mismatches)} goal=0 "
              f"(of {undos} undos and {undos // 2} redos)", flush=True)
        for line in soak.undo_mismatches[:10] + soak.failures[:10]:
            print(f"soak: {line}")
        code = session.stop()
        print(f"BENCH soak_exit_leak value=0 goal=0 (OBS exited with {code})")
    except LeakAtExit as leak:
        print(f"BENCH soak_exit_leak value=1 goal=0 MISSED\n{leak}")
        status = 1
    finally:
        try:
            session.close()
        finally:
            standin.stop()
    return 1 if status or soak.undo_mismatches or soak.failures else 0


if __name__ == "__main__":
    sys.exit(main())
