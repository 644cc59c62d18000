"""End to end: the missing-files line in real OBS, against what an imported scene collection can hold. A
media loop is added and plays; its folder is deleted while OBS is away, and Restore brings it back playing,
with OBS's media source at the file's size again (given its old path back, a media source stays blank). Then a
collection is imported whose image sources carry marks with hashes: one shows a file below the products root
that claims a terabyte (sparse, so it reads for minutes), one shows /proc/self/pagemap. The check reads the
big one, and OBS, told to exit while that read still runs, exits cleanly at once: the check stops between
chunks. How long the exit took is printed. Before all that, unrelated edits in OBS (a source made, renamed and
removed) read none of the marked image's bytes: the kernel's file events on it say so, while a second marked
file, touched before the last edit, shows that the checks after the edits have run."""

import ctypes
import glob
import json
import os
import shutil
import signal
import sys
import time
import uuid

sys.path.insert(0, os.path.dirname(__file__))
from test_components import PREFIX, one_obs  # noqa: E402
from test_in_obs_and_restore import RestoreRun  # noqa: E402

LOOP = "pulse-media-loop"
WATCHED, SENTINEL = "neon-corner-overlay", "solo-logo-overlay"
HUGE = 1 << 40
IN_ACCESS, IN_OPEN = 0x1, 0x20


class FileEvents:
    """The kernel's open and read events of one file (inotify), by any process."""

    def __init__(self, path):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, path.encode(), IN_ACCESS | IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def take(self):
        """How many events came since the last call."""
        count = 0
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return count
            offset = 0
            while offset + 16 <= len(data):
                length = int.from_bytes(data[offset + 12:offset + 16], "little")
                count += 1
                offset += 16 + length

    def close(self):
        os.close(self.fd)


def bytes_read(pid):
    """What the process has read so far, by any means (the kernel's count)."""
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    return 0


def hostile_source(name, path, relative, size):
    mark = {"format": 1, "product_key": "imported", "component_key": name, "product_version": "1.0.0",
            "product_sha256": "", "file": relative, "file_sha256": "0" * 64, "file_size": size}
    return {"id": "image_source", "versioned_id": "image_source", "name": name, "uuid": str(uuid.uuid4()),
            "settings": {"file": path}, "private_settings": {"lumivexa": mark}}


def main():
    args, fixtures, catalogue, fa, en, checks, session, standin, run = one_obs("e2e_missing_files_in_obs", RestoreRun)
    root = os.path.join(session.home, "Downloads", "Lumivexa")

    def wait_line(predicate, what, timeout=60):
        return run.line(session.wait_for(lambda s: predicate(run.line(s)), what, timeout=timeout))

    def media(name):
        status = session.request("GetMediaInputStatus", {"inputName": name})
        scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]
        item = next(i for i in session.request("GetSceneItemList", {"sceneName": scene})["sceneItems"]
                    if i["sourceName"] == name)
        transform = session.request("GetSceneItemTransform", {"sceneName": scene,
                                                              "sceneItemId": item["sceneItemId"]})["sceneItemTransform"]
        return status.get("mediaState"), (transform["sourceWidth"], transform["sourceHeight"])

    def playing(name, what, timeout=30):
        deadline = time.time() + timeout
        while True:
            state, size = media(name)
            if (state == "OBS_MEDIA_STATE_PLAYING" and size[0] > 0) or time.time() > deadline:
                return state, size
            time.sleep(0.2)

    try:
        session.start_signed_in("unlimited", "unlimited-password", until_cards=True)
        loop_path = run.add(LOOP)
        loop = PREFIX + catalogue.components(LOOP)[0]["component_name"]
        state, size = playing(loop, "the loop playing")
        checks.check("the added loop plays, at its file's size", state == "OBS_MEDIA_STATE_PLAYING" and size[0] > 0,
                     (state, size))
        # Unrelated edits read nothing of a marked file that did not change.
        watched, sentinel = run.add(WATCHED), run.add(SENTINEL)
        scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]
        watched_events, sentinel_events = FileEvents(watched), FileEvents(sentinel)

        def edit(number):
            session.request("CreateInput", {"sceneName": scene, "inputName": f"Unrelated {number}",
                                            "inputKind": "color_source_v3", "inputSettings": {}})
            session.request("SetInputName", {"inputName": f"Unrelated {number}",
                                             "newInputName": f"Unrelated {number} renamed"})
            session.request("RemoveInput", {"inputName": f"Unrelated {number} renamed"})

        def checks_have_run(number):
            """Touches the sentinel and edits once more: the check after that edit reads the sentinel."""
            stamp = os.stat(sentinel)
            os.utime(sentinel, ns=(stamp.st_atime_ns, stamp.st_mtime_ns + 1_000_000_000 * number))
            edit(f"sentinel {number}")
            deadline = time.time() + 60
            while not sentinel_events.take() and time.time() < deadline:
                time.sleep(0.1)
            return time.time() < deadline

        checks.check("the checks after the adds have run", checks_have_run(1))
        watched_events.take()
        for number in range(5):
            edit(number)
        checks.check("the checks after the edits have run", checks_have_run(2))
        read = watched_events.take()
        checks.check("five unrelated edits opened or read nothing of the marked image", read == 0, read)
        watched_events.close()
        sentinel_events.close()

        collection = session.request("GetSceneCollectionList")["currentSceneCollectionName"]
        checks.check("OBS exits cleanly", session.stop() == 0)

        shutil.rmtree(os.path.join(root, LOOP))
        # The collection a streamer imports from someone: the same, with two image sources of its own marks.
        scenes = os.path.join(session.config, "basic", "scenes")
        own = next(p for p in glob.glob(os.path.join(scenes, "*.json"))
                   if json.load(open(p)).get("name") == collection)
        imported = json.load(open(own))
        imported["name"] = "Imported"
        os.makedirs(os.path.join(root, "imported"), exist_ok=True)
        huge = os.path.join(root, "imported", "huge.png")
        with open(huge, "wb") as f:
            f.truncate(HUGE)
        hostile = [hostile_source("Imported huge", huge, "imported/huge.png", HUGE),
                   hostile_source("Imported pagemap", "/proc/self/pagemap", "imported/pagemap.png", 1 << 30)]
        imported["sources"] += hostile
        # On the current scene: libobs lets go of a loaded source that no scene holds.
        scene = next(s for s in imported["sources"]
                     if s.get("id") == "scene" and s.get("name") == imported.get("current_scene"))
        items = scene["settings"].setdefault("items", [])
        for number, source in enumerate(hostile):
            items.append({"name": source["name"], "source_uuid": source["uuid"], "visible": True,
                          "id": 1000 + number, "pos": {"x": 0.0, "y": 0.0}, "scale": {"x": 1.0, "y": 1.0},
                          "align": 5, "private_settings": {}})
        with open(os.path.join(scenes, "Imported.json"), "w") as f:
            json.dump(imported, f)

        session.start()
        session.driver("ShowDock")
        line = wait_line(lambda line: line["text"] and line["restore"], "the line with the loop missing")
        checks.check("the line counts the loop as missing", line["text"].startswith(
            fa["Restore.Missing"].replace("%1", "1")), line)
        session.driver("Click", name="missingFilesRestore")
        line = wait_line(lambda line: line["status"] and line["status"] != fa["Restore.Working"], "the restore")
        checks.check("the restore says the file is back", line["status"] == fa["Restore.Done"].replace("%1", "1"),
                     line)
        checks.check("the file is back where it was", os.path.isfile(loop_path))
        restored_state, restored_size = playing(loop, "the restored loop playing")
        checks.check("the restored loop plays again, at its file's size",
                     restored_state == "OBS_MEDIA_STATE_PLAYING" and restored_size == size,
                     (restored_state, restored_size, size))

        # The imported collection: its check reads the terabyte, and OBS exits while it does.
        session.request("SetCurrentSceneCollection", {"sceneCollectionName": "Imported"})
        session.wait_for(lambda s: "Imported huge" in run.marks(), "the imported marks")
        marks = run.marks()
        checks.check("libobs holds the imported marks", {"Imported huge", "Imported pagemap"} <= set(marks),
                     sorted(marks))
        pid = session.obs.pid
        start = bytes_read(pid)
        deadline = time.time() + 120
        while bytes_read(pid) - start < (512 << 20) and time.time() < deadline:
            time.sleep(0.1)
        reading = bytes_read(pid) - start
        checks.check("the check reads the big file below the root", reading >= (512 << 20), reading)
        session.ws.close()
        session.ws = None
        asked = time.time()
        session.obs.send_signal(signal.SIGTERM)
        try:
            code = session.obs.wait(120)
        except Exception:
            session.obs.kill()
            code = session.obs.wait()
        exited = time.time() - asked
        session.obs = None
        print(f"measured: OBS exited {exited:.2f} s after SIGTERM, the check having read {reading >> 20} MiB "
              f"of a {HUGE >> 30} GiB file")
        checks.check("OBS exits cleanly while the check of a terabyte still ran", code == 0, code)
        checks.check("and it had read far less than the file when it was told to go", reading < HUGE // 4, reading)
        checks.check("the rest of the exit is clean", session.stop(report=False) in (0, None))
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
