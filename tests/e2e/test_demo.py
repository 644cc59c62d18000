"""The demo as a newcomer meets it on a machine without a screen.

--part browser: tools/demo.py --check serves OBS's virtual screen to a web browser, and headless Chromium
shows the page with the same pixels as the screen, OBS with the dock.
--part tour: tools/demo_tour.py does the plug-in's main job by itself and writes tour.html with one
captioned picture of the whole OBS window per step."""

import argparse
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import Checks, artifacts_root  # noqa: E402


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--part", choices=("browser", "tour"), required=True)
    args = parser.parse_args()
    tools = os.path.join(args.source_dir, "tools")
    artifacts = os.path.join(artifacts_root(args.build_dir), f"e2e_demo_{args.part}")
    os.makedirs(artifacts, exist_ok=True)
    checks = Checks()

    if args.part == "browser":
        run = subprocess.run([sys.executable, os.path.join(tools, "demo.py"), args.build_dir, "--check",
                              "--artifacts", artifacts], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=400)
        print(run.stdout)
        checks.check("the demo says where the browser view is",
                     re.search(r"http://127\.0\.0\.1:\d+/vnc\.html\?", run.stdout), run.stdout[-500:])
        checks.check("the demo says what it starts", all(w in run.stdout for w in ("screen:", "service:", "OBS:")))
        checks.check("headless Chromium shows OBS's screen", run.returncode == 0 and "PASS" in run.stdout,
                     run.returncode)
        size = png_size(os.path.join(artifacts, "browser.png"))
        checks.check("the browser's picture of the page is kept", size is not None and size[0] >= 800, size)
    else:
        # In a network of its own, as tools/dev demo --tour runs it, so the suite's service port stays free.
        run = subprocess.run([os.path.join(tools, "private-network"), sys.executable,
                              os.path.join(tools, "demo_tour.py"), args.build_dir, "--artifacts", artifacts], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=500)
        print(run.stdout)
        checks.check("the tour finishes every step", run.returncode == 0, run.returncode)
        page = os.path.join(artifacts, "tour.html")
        text = open(page, encoding="utf-8").read() if os.path.exists(page) else ""
        pictures = re.findall(r'<img src="([^"]+)"', text)
        captions = re.findall(r"<figcaption>(.*?)</figcaption>", text)
        checks.check("tour.html has a captioned picture per step", pictures and len(pictures) == len(captions),
                     (pictures, captions))
        for caption in ("sign in", "Signed in", "Search", "Filter", "Language", "Save", "Overlay", "Stinger",
                        "session is restored", "still there"):
            checks.check(f"the tour shows: {caption}", any(caption in c for c in captions), captions)
        sizes = [png_size(os.path.join(artifacts, p)) for p in pictures]
        checks.check("each picture is of the whole OBS window", sizes and all(s and s[0] >= 1000 and s[1] >= 600
                                                                              for s in sizes), sizes)
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
