"""End to end: what the dock put into real OBS stays known to it and can be mended. An overlay, a full-screen
scene and a stinger are added; their rows say where OBS holds them and libobs keeps a mark on every object.
OBS is stopped, the products' folders are deleted and OBS starts again with the same profile: the marks are
still there, the line at the top of the dock counts the missing files, and Restore brings them back from the
package cache, byte for byte, with OBS's objects pointing at them and the programme showing the overlay
again. With the package cache deleted too, a restore downloads each product once. A slow download is
cancelled: nothing of it stays on disk and it can be asked for again at once. The rows and the line are
kept as screenshots in both languages."""

import hashlib
import os
import shutil
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from test_components import PREFIX, Run, one_obs, screenshot  # noqa: E402

OVERLAY, FULL_SCREEN, STINGER = "neon-corner-overlay", "starting-soon-scene", "green-stinger"
ADDED = (OVERLAY, FULL_SCREEN, STINGER)
# A product that nothing else here fetches, for the cancelled download.
SLOW = "alert-box-overlay"
CACHE = ".lumivexa-cache"


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def packaged_bytes(fixtures, product, component):
    """The component's file as the product's own archive holds it."""
    with zipfile.ZipFile(os.path.join(fixtures, product["standin"]["file"])) as archive:
        return archive.read(component["asset_path"])


def tree(root):
    """Every file below root, relative to it, and every folder."""
    files, folders = set(), set()
    for folder, subfolders, names in os.walk(root):
        files.update(os.path.relpath(os.path.join(folder, name), root) for name in names)
        folders.update(os.path.relpath(os.path.join(folder, name), root) for name in subfolders)
    return files, folders


def bare(text):
    """A text as read, without the direction marks that keep names in their own direction."""
    return "".join(c for c in text if c not in "\u2066\u2067\u2068\u2069")


class RestoreRun(Run):
    def component(self, key):
        return self.catalogue.components(key)[0]

    def in_obs(self, state, key):
        card = next(c for c in state["cards"] if c["titleLabel"] == self.catalogue.title(key))
        return card["panel"]["components"][0].get("inObs", "")

    def line(self, state):
        widgets = state["widgets"]
        shown = widgets["missingFilesLine"]["visible"]
        return {"text": widgets["missingFilesText"]["text"] if shown and widgets["missingFilesText"]["visible"]
                else "",
                "restore": shown and widgets["missingFilesRestore"]["visible"]
                and widgets["missingFilesRestore"]["enabled"],
                "status": widgets["missingFilesStatus"]["text"] if shown and widgets["missingFilesStatus"]["visible"]
                else ""}

    def marks(self):
        """The marks libobs holds, by the name of their object."""
        return {m["name"]: m for m in self.session.driver("ObjectMarks")["marks"]}

    def show_row(self, key):
        # Opened, so that its row is made, then brought into view.
        self.session.driver("ShowComponent", title=self.catalogue.title(key), component=0)

    def programme_badge(self, scene, width, height, name):
        """The programme's pixel where the overlay's badge has its green edge (see e2e_components)."""
        pixel = screenshot(self.session, scene, int(width), int(height), os.path.join(self.session.artifacts, name))
        scale = min(width / 640, height / 360)
        left, upper = (width - 640 * scale) / 2, (height - 360 * scale) / 2
        return pixel(int(left + 352 * scale), int(upper + 0.82 * 360 * scale))


def green(rgb):
    r, g, b = rgb
    return g > 180 and g > r + 60 and g > b + 60


def main():
    args, fixtures, catalogue, fa, en, checks, session, standin, run = one_obs("e2e_in_obs_and_restore", RestoreRun)
    root = os.path.join(session.home, "Downloads", "Lumivexa")

    def counts(endpoint, key):
        return standin.control("/counters")["product_counts"].get(endpoint, {}).get(key, 0)

    def wait_line(predicate, what, timeout=30):
        return run.line(session.wait_for(lambda s: predicate(run.line(s)), what, timeout=timeout))

    def switch(language):
        session.driver("ChooseComboItem", name="languageCombo", index=0 if language == "fa-IR" else 1)
        session.wait_for(lambda s: s["rtl"] == (language == "fa-IR"), f"the switch to {language}")
        run.use_texts(fa if language == "fa-IR" else en)

    try:
        session.start_signed_in("unlimited", "unlimited-password", until_cards=True)
        video = session.request("GetVideoSettings")
        width, height = float(video["baseWidth"]), float(video["baseHeight"])
        scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]

        # An overlay, a full-screen scene and a stinger, from their cards.
        paths = {key: run.add(key) for key in ADDED}
        checks.check("every file lies below the products root, in its product's folder",
                     all(paths[key].startswith(os.path.join(root, key) + "/") for key in ADDED), paths)
        for key in ADDED:
            checks.check(f"{key}: the file is the package's, byte for byte",
                         open(paths[key], "rb").read() == packaged_bytes(fixtures, catalogue.products[key],
                                                                          run.component(key)))
        full_screen = PREFIX + run.component(FULL_SCREEN)["component_name"]
        stinger = PREFIX + run.component(STINGER)["component_name"]
        overlay = PREFIX + run.component(OVERLAY)["component_name"]
        asset = full_screen + " - Asset"

        # Each row says where OBS holds it: its scene, the full-screen scene, the transition list.
        expected_in_obs = {
            "fa-IR": {OVERLAY: fa["Component.InObs"].replace("%1", scene),
                      FULL_SCREEN: fa["Component.InObs"].replace("%1", full_screen),
                      STINGER: fa["Component.InObs"].replace("%1", fa["Component.InObsTransitions"])},
            "en-US": {OVERLAY: en["Component.InObs"].replace("%1", scene),
                      FULL_SCREEN: en["Component.InObs"].replace("%1", full_screen),
                      STINGER: en["Component.InObs"].replace("%1", en["Component.InObsTransitions"])}}

        def rows_now():
            """What each row says now, each brought into view first: the list makes cards near its view."""
            shown = {}
            for key in ADDED:
                run.show_row(key)
                shown[key] = run.in_obs(session.state(), key)
            return shown

        def rows_say(language, timeout=30):
            deadline = time.time() + timeout
            while True:
                shown = rows_now()
                if {k: bare(v) for k, v in shown.items()} == expected_in_obs[language] or time.time() > deadline:
                    return shown

        def row_screenshots(language):
            for key in ADDED:
                run.show_row(key)
                session.screenshot(f"row-in-obs-{key}-{language}.png")

        shown = rows_say("fa-IR")
        checks.check("the rows say where OBS holds them, in Persian",
                     {k: bare(v) for k, v in shown.items()} == expected_in_obs["fa-IR"], shown)
        checks.check("a scene's name keeps its own direction inside the Persian line",
                     "\u2068" + scene + "\u2069" in shown[OVERLAY], shown[OVERLAY])
        row_screenshots("fa-IR")
        switch("en-US")
        shown = rows_say("en-US")
        checks.check("and in English after the switch",
                     {k: bare(v) for k, v in shown.items()} == expected_in_obs["en-US"], shown)
        row_screenshots("en-US")
        switch("fa-IR")

        # The marks, as libobs itself keeps them in the objects' private settings.
        marks = run.marks()
        checks.check("libobs holds a mark on the overlay, the full-screen scene and its input, and the stinger",
                     {overlay, full_screen, asset, stinger} <= set(marks), sorted(marks))
        for name, key in ((overlay, OVERLAY), (full_screen, FULL_SCREEN), (asset, FULL_SCREEN), (stinger, STINGER)):
            mark = marks.get(name, {}).get("mark", {})
            product = catalogue.products[key]
            wanted = {"product_key": key, "component_key": run.component(key)["component_key"],
                      "product_version": product["product_version"], "product_sha256": product["sha256"],
                      "file": os.path.relpath(paths[key], root), "file_sha256": sha256_of(paths[key])}
            checks.check(f"{name}: the mark names its product, component, version, hashes and file",
                         {k: mark.get(k) for k in wanted} == wanted, (mark, wanted))
        # The frontend keeps no private settings of a transition across a restart: the stinger carries
        # its mark in its settings too, where obs-websocket reads it.
        stinger_mark = marks.get(stinger, {}).get("mark")
        checks.check("the stinger's settings carry the same mark",
                     run.transition_settings(stinger).get("lumivexa") == stinger_mark, stinger_mark)
        checks.check("the line at the top is hidden while nothing is missing", not run.line(session.state())["text"],
                     run.line(session.state()))
        checks.check("OBS exits cleanly", session.stop() == 0)

        # The products' folders deleted while OBS is away; the package cache stays.
        for key in ADDED:
            shutil.rmtree(os.path.join(root, key))
        checks.check("only the package cache is left below the products root", os.listdir(root) == [CACHE],
                     os.listdir(root))

        session.start()
        session.driver("ShowDock")
        session.wait_for(lambda s: any(c["inView"] for c in s["cards"]), "the product cards, signed in again")
        after = run.marks()
        kept = (overlay, full_screen, asset)
        checks.check("the marks survived the restart, on the same objects",
                     {n: (after[n]["uuid"], after[n]["mark"]) for n in kept if n in after} ==
                     {n: (marks[n]["uuid"], marks[n]["mark"]) for n in kept}, after)
        settings = run.transition_settings(stinger)
        checks.check("and the stinger's, in the settings obs-websocket reads",
                     settings.get("lumivexa") == stinger_mark and after.get(stinger, {}).get("settingsMark")
                     == stinger_mark, (settings, after.get(stinger)))
        line = wait_line(lambda line: line["text"] and line["restore"], "the missing-files line with Restore")
        checks.check("the line says 3 files are missing and that restoring counts no downloads",
                     line["text"] == fa["Restore.Missing"].replace("%1", "3") + " " + fa["Restore.NoDownloads"]
                     and line["restore"], line)
        shown = rows_say("fa-IR")
        checks.check("the rows still say where OBS holds them",
                     {k: bare(v) for k, v in shown.items()} == expected_in_obs["fa-IR"], shown)
        session.screenshot("restore-line-fa-IR.png")
        switch("en-US")
        line = wait_line(lambda line: line["text"].startswith(en["Restore.Missing"].split("%1")[0]),
                         "the English line")
        checks.check("in English too", line["text"] == en["Restore.Missing"].replace("%1", "3") + " " +
                     en["Restore.NoDownloads"], line)
        session.screenshot("restore-line-en-US.png")
        switch("fa-IR")
        checks.check("the programme lacks the overlay while its file is gone",
                     not green(run.programme_badge(scene, width, height, "programme-file-missing.png")))

        # Restore, from the package cache: no download counted.
        before = {key: counts("download-file", key) for key in ADDED}
        session.driver("Click", name="missingFilesRestore")
        line = wait_line(lambda line: line["status"] and line["status"] != fa["Restore.Working"], "the restore")
        checks.check("the restore says 3 files are back", line["status"] == fa["Restore.Done"].replace("%1", "3"),
                     line)
        line = wait_line(lambda line: not line["text"], "the line without missing files")
        checks.check("and no longer counts any missing", not line["restore"], line)
        session.screenshot("restore-done-fa-IR.png")
        checks.check("nothing was downloaded for it",
                     {key: counts("download-file", key) for key in ADDED} == before, before)

        def restored(label):
            for key in ADDED:
                checks.check(f"{label}: {key}'s file is back where it was, byte for byte",
                             os.path.isfile(paths[key]) and open(paths[key], "rb").read() ==
                             packaged_bytes(fixtures, catalogue.products[key], run.component(key)))
            checks.check(f"{label}: OBS's overlay input shows it",
                         session.request("GetInputSettings", {"inputName": overlay})["inputSettings"].get("file")
                         == paths[OVERLAY])
            checks.check(f"{label}: so does the full-screen scene's input",
                         session.request("GetInputSettings", {"inputName": asset})["inputSettings"].get("file")
                         == paths[FULL_SCREEN])
            settings = run.transition_settings(stinger)
            checks.check(f"{label}: and the stinger plays it", settings.get("path") == paths[STINGER], settings)
            deadline = time.time() + 10
            while True:
                rgb = run.programme_badge(scene, width, height, f"programme-{label.replace(' ', '-')}.png")
                if green(rgb) or time.time() > deadline:
                    break
                time.sleep(0.3)
            checks.check(f"{label}: the programme shows the overlay's badge again", green(rgb), rgb)
            now = run.marks()
            checks.check(f"{label}: the marks are unchanged",
                         {n: now.get(n, {}).get("mark") for n in marks} == {n: marks[n]["mark"] for n in marks}
                         and now.get(stinger, {}).get("settingsMark") == stinger_mark, now)

        restored("restored from the cache")

        # The folders and the package cache deleted; the collection loaded again finds them missing.
        for key in ADDED:
            shutil.rmtree(os.path.join(root, key))
        shutil.rmtree(os.path.join(root, CACHE))
        collection = session.request("GetSceneCollectionList")["currentSceneCollectionName"]
        session.request("CreateSceneCollection", {"sceneCollectionName": "Elsewhere"})
        wait_line(lambda line: not line["text"], "the line gone in a collection without the dock's objects")
        session.request("SetCurrentSceneCollection", {"sceneCollectionName": collection})
        line = wait_line(lambda line: line["text"] and line["restore"], "the line again")
        checks.check("the line says 3 missing and that restoring counts 3 downloads",
                     line["text"] == fa["Restore.Missing"].replace("%1", "3") + " " +
                     fa["Restore.Downloads"].replace("%1", "3"), line)
        session.screenshot("restore-line-downloads-fa-IR.png")
        switch("en-US")
        line = wait_line(lambda line: line["text"].startswith(en["Restore.Missing"].split("%1")[0]),
                         "the English line")
        checks.check("in English too", line["text"] == en["Restore.Missing"].replace("%1", "3") + " " +
                     en["Restore.Downloads"].replace("%1", "3"), line)
        session.screenshot("restore-line-downloads-en-US.png")
        before = {endpoint: {key: counts(endpoint, key) for key in ADDED}
                  for endpoint in ("download-ticket", "download-file")}
        session.driver("Click", name="missingFilesRestore")
        line = wait_line(lambda line: line["status"] and line["status"] != en["Restore.Working"], "the restore",
                         timeout=60)
        checks.check("the restore by download says 3 files are back",
                     line["status"] == en["Restore.Done"].replace("%1", "3"), line)
        session.screenshot("restore-done-en-US.png")
        for endpoint in ("download-ticket", "download-file"):
            now = {key: counts(endpoint, key) - before[endpoint][key] for key in ADDED}
            checks.check(f"exactly one {endpoint} request per product", now == {key: 1 for key in ADDED}, now)
        restored("restored by download")
        checks.check("each product is in the package cache again", len(os.listdir(os.path.join(root, CACHE))) == 3,
                     os.listdir(os.path.join(root, CACHE)))
        switch("fa-IR")

        # A slow download cancelled: nothing of it stays, and it can be asked for again at once.
        standin.control("/faults", {"endpoint": "download-file", "slow_body_bytes": 40, "product_key": SLOW})
        on_disk = tree(root)
        run.click(SLOW)
        busy = fa["Download.ProgressPercent"].split("%1")[0]
        state = session.wait_for(lambda s: run.row(s, SLOW, 0, "add")["status"].startswith(busy),
                                 "the slow download under way")
        checks.check("the busy row offers Cancel", run.row(state, SLOW, 0, "add")["cancelShown"],
                     run.row(state, SLOW, 0, "add"))
        run.show_row(SLOW)
        session.screenshot("row-downloading-fa-IR.png")
        run.click(SLOW, 0, "addCancel")
        # The file was on its way, so its ticket has counted toward the quota: the row says that too.
        state = session.wait_for(lambda s: run.row(s, SLOW, 0, "add")["status"] == fa["Download.CancelledCounted"],
                                 "the cancelled row")
        row = run.row(state, SLOW, 0, "add")
        checks.check("the row says it was cancelled, its button back and Cancel gone",
                     not row["working"] and not row["cancelShown"], row)
        session.screenshot("row-cancelled-fa-IR.png")
        deadline = time.time() + 10
        while tree(root)[0] != on_disk[0] and time.time() < deadline:
            time.sleep(0.2)
        files, folders = tree(root)
        checks.check("no file of the cancelled download is left, partial or whole", files == on_disk[0],
                     sorted(files - on_disk[0]))
        # The cache entry's folder, made when the first piece arrived, may stay behind empty: without its
        # product file and manifest it is no entry, and the next download of the product fills it.
        checks.check("and no cache entry: at most an empty folder of one",
                     all(f.startswith(CACHE + "/") and not os.listdir(os.path.join(root, f))
                         for f in folders - on_disk[1]) and not os.path.exists(os.path.join(root, SLOW)),
                     sorted(folders - on_disk[1]))
        checks.check("nothing of it went into OBS", not any(i["sourceName"].startswith(PREFIX + "Alert")
                                                            for i in run.items(scene)))
        standin.control("/faults/clear", {"endpoint": "download-file"})
        run.add(SLOW)
        checks.check("asked again at once, it is added", any(i["sourceName"] == PREFIX + "Alert box"
                                                             for i in run.items(scene)), run.items(scene))
        checks.check("and its product is in the package cache",
                     len(os.listdir(os.path.join(root, CACHE))) == 4 and os.path.isdir(os.path.join(root, SLOW)))

        checks.check("OBS exits cleanly again", session.stop() == 0)
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
