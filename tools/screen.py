"""A virtual X screen and what the demo does with it: serve it to web browsers (x11vnc, websockify and
noVNC on 127.0.0.1 of the network it runs in), read its pixels, save pictures of it, and check with a real
headless browser that the page shows what the screen shows."""

import base64
import json
import os
import re
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))
from obs_session import WebSocket, start_xvfb  # noqa: E402

NOVNC = "/usr/share/novnc"
BROWSER = "/usr/bin/chromium-headless-shell"


def loopback_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, what, timeout=20, process=None):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return
        if process is not None and process.poll() is not None:
            raise RuntimeError(f"{what}: the process ended with {process.returncode}")
        time.sleep(0.1)
    raise RuntimeError(f"timed out waiting for {what}")


class VirtualScreen:
    """Xvfb on a free display number."""

    def __init__(self, width=1600, height=1000):
        self.width, self.height = width, height
        self.process, self.display = start_xvfb(f"{width}x{height}x24")

    def grab(self, x=0, y=0, width=None, height=None):
        """The screen's pixels in a rectangle, as rows of RGB bytes."""
        width, height = width or self.width, height or self.height
        raw = subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", f"{width}x{height}",
                              "-i", f"{self.display}+{x},{y}", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24",
                              "-"], check=True, stdout=subprocess.PIPE).stdout
        return raw, width, height

    def window_geometry(self, title_start):
        """(x, y, width, height) of the top-level window whose title starts with title_start, or None."""
        tree = subprocess.run(["xwininfo", "-display", self.display, "-root", "-children"], stdout=subprocess.PIPE,
                              text=True).stdout
        for line in tree.splitlines():
            found = re.search(r'0x[0-9a-f]+ "([^"]*)": .*?(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', line)
            if found and found.group(1).startswith(title_start):
                w, h, x, y = (int(v) for v in found.groups()[1:])
                return x, y, w, h
        return None

    def close(self):
        if self.process:
            self.process.terminate()
            self.process.wait()
            self.process = None


def write_png(path, rgb, width, height, scale_to=None):
    """Saves rows of RGB bytes as a PNG, optionally scaled down to a width (by ffmpeg) first."""
    if scale_to and scale_to < width:
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size",
                        f"{width}x{height}", "-i", "-", "-vf", f"scale={scale_to}:-2:flags=area", "-frames:v", "1",
                        path], input=rgb, check=True)
        return
    stride = width * 3
    rows = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


class BrowserView:
    """The screen served to a web browser: x11vnc on a loopback port with a one-time password, and
    websockify serving noVNC's page and bridging it to x11vnc, on 127.0.0.1:port."""

    def __init__(self, screen, artifacts, port=None):
        self.screen = screen
        self.password = secrets.token_hex(4)  # the VNC protocol uses at most 8 characters
        self.private = tempfile.mkdtemp(prefix="lumivexa-vnc-")
        password_file = os.path.join(self.private, "passwd")
        subprocess.run(["x11vnc", "-storepasswd", self.password, password_file], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.vnc_port = loopback_port()
        self.vnc_log = open(os.path.join(artifacts, "x11vnc.txt"), "w")
        self.vnc = subprocess.Popen(["x11vnc", "-display", screen.display, "-localhost", "-rfbport",
                                     str(self.vnc_port), "-rfbauth", password_file, "-forever", "-shared",
                                     "-noxdamage"], stdout=self.vnc_log, stderr=subprocess.STDOUT)
        wait_until(lambda: self._accepts(self.vnc_port), "x11vnc", process=self.vnc)
        self.port = port or loopback_port()
        self.web_log = open(os.path.join(artifacts, "websockify.txt"), "w")
        self.web = subprocess.Popen(["websockify", "--web", NOVNC, f"127.0.0.1:{self.port}",
                                     f"127.0.0.1:{self.vnc_port}"], stdout=self.web_log, stderr=subprocess.STDOUT)
        wait_until(lambda: self._accepts(self.port), f"websockify on 127.0.0.1:{self.port}", process=self.web)

    @staticmethod
    def _accepts(port):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False

    def url(self, host="127.0.0.1", port=None):
        return (f"http://{host}:{port or self.port}/vnc.html?autoconnect=1&resize=scale&reconnect=1"
                f"&password={self.password}")

    def close(self):
        for process in (self.web, self.vnc):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        self.web_log.close()
        self.vnc_log.close()
        shutil.rmtree(self.private, ignore_errors=True)


class HeadlessBrowser:
    """Headless Chromium driven over its DevTools protocol."""

    def __init__(self, artifacts, width=1600, height=1000):
        self.profile = tempfile.mkdtemp(prefix="lumivexa-browser-")
        self.log = open(os.path.join(artifacts, "browser.txt"), "w+")
        # No sandbox (the root runs it as root), and no /dev/shm, which containers keep small.
        self.process = subprocess.Popen([BROWSER, "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                                         "--remote-debugging-port=0",
                                         f"--user-data-dir={self.profile}", f"--window-size={width},{height}",
                                         "--hide-scrollbars", "about:blank"],
                                        stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        wait_until(lambda: os.path.exists(port_file) and open(port_file).read().count("\n") >= 1,
                   "the browser's DevTools port", timeout=30, process=self.process)
        port = int(open(port_file).read().split()[0])
        pages = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10))
        page = next(p for p in pages if p["type"] == "page")
        path = re.sub(r"^ws://[^/]+", "", page["webSocketDebuggerUrl"])
        self.ws = WebSocket(port, path=path, protocol=None)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send_json({"id": self.next_id, "method": method, "params": params})
        while True:
            message = self.ws.receive_json()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression[:80]}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def _signal_session(self, number):
        try:
            os.killpg(self.process.pid, number)
        except ProcessLookupError:
            pass

    def close(self):
        try:
            self.ws.close()
        finally:
            # The browser's helpers (zygotes, renderers, the GPU process) share its session and go with it;
            # terminating the browser alone leaves them, and at times the browser itself, running.
            self._signal_session(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                pass
            self._signal_session(signal.SIGKILL)
            self.process.wait()
            self.log.close()
            shutil.rmtree(self.profile, ignore_errors=True)


# Every step-th pixel of the noVNC canvas, as "r,g,b" triples in one flat list.
SAMPLE_CANVAS = """(() => {
  const canvas = document.querySelector('#noVNC_container canvas');
  if (!canvas || !document.documentElement.classList.contains('noVNC_connected')) return null;
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const out = [];
  for (let y = 0; y < canvas.height; y += STEP)
    for (let x = 0; x < canvas.width; x += STEP) {
      const i = (y * canvas.width + x) * 4;
      out.push(data[i], data[i + 1], data[i + 2]);
    }
  return {width: canvas.width, height: canvas.height, pixels: out};
})()"""


def check_in_browser(view, artifacts, step=9, timeout=60):
    """Opens the view's page in headless Chromium, waits until noVNC is connected and has drawn the screen,
    saves a screenshot of the page (browser.png) and returns (share of sampled pixels that match the screen,
    detail)."""
    browser = HeadlessBrowser(artifacts)
    try:
        browser.call("Page.enable")
        browser.call("Page.navigate", url=view.url())
        deadline = time.time() + timeout
        best, detail = 0.0, "noVNC never connected"
        while time.time() < deadline:
            sample = browser.evaluate(SAMPLE_CANVAS.replace("STEP", str(step)))
            if sample:
                screen, width, height = view.screen.grab()
                if (sample["width"], sample["height"]) != (width, height):
                    detail = f"the page shows {sample['width']}x{sample['height']}, the screen is {width}x{height}"
                else:
                    pixels = sample["pixels"]
                    same = total = 0
                    i = 0
                    for y in range(0, height, step):
                        for x in range(0, width, step):
                            o = (y * width + x) * 3
                            total += 1
                            if all(abs(pixels[i + c] - screen[o + c]) <= 24 for c in range(3)):
                                same += 1
                            i += 3
                    best = same / total
                    detail = f"{same} of {total} sampled pixels as on the screen"
                    if best >= 0.98:
                        break
            time.sleep(0.5)
        time.sleep(0.3)
        browser.screenshot(os.path.join(artifacts, "browser.png"))
        return best, detail
    finally:
        browser.close()
