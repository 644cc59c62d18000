"""Real OBS Studio under Xvfb with a fresh profile, the plug-in installed into it, and a small client of
the remote-control protocol that reaches the test driver module loaded into the same OBS."""

import argparse
import base64
import ctypes
import glob
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import urllib.request


def ends_with_test():
    """For Popen's preexec_fn: the child is sent SIGTERM when the test's process ends, however it ends. A test
    killed by a fatal error in a library it uses then leaves no OBS, X server or stand-in behind holding the
    ports and displays the next tests need."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def test_arguments():
    """What ctest hands every end-to-end test: the build folder and the source folder."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    return parser.parse_args()


def fixture_products(build_dir):
    """The generated catalogue that the stand-in serves: its folder and its products, in the service's order."""
    fixtures = os.path.join(build_dir, "fixtures")
    with open(os.path.join(fixtures, "catalogue.json"), encoding="utf-8") as f:
        return fixtures, json.load(f)["products"]


def free_port():
    """A port that is free the way obs-websocket binds it: on the IPv6 any-address, both families."""
    with socket.socket(socket.AF_INET6) as s:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        s.bind(("::", 0))
        return s.getsockname()[1]


def artifacts_root(build_dir):
    """Where a run keeps what its tests leave behind: build/artifacts, or the folder that tools/dev gave
    this run when another run of the same build is writing there."""
    return os.environ.get("LUMIVEXA_ARTIFACTS") or os.path.join(build_dir, "artifacts")


def seed_profile(config, port=None):
    """A fresh OBS profile in config (.../.config/obs-studio): no first-run wizard; the remote-control
    protocol on a private port without auth, or off when no port is given."""
    os.makedirs(config, exist_ok=True)
    for name in ("global.ini", "user.ini"):
        with open(os.path.join(config, name), "w") as f:
            f.write("[General]\nFirstRun=true\n")
    seed_remote_control(config, port)


def seed_remote_control(config, port):
    ws_config = os.path.join(config, "plugin_config", "obs-websocket")
    os.makedirs(ws_config, exist_ok=True)
    with open(os.path.join(ws_config, "config.json"), "w") as f:
        json.dump({"server_enabled": port is not None, "server_port": port or 4455, "auth_required": False,
                   "first_load": False, "alerts_enabled": False}, f)


def start_xvfb(size="1600x1000x24", first=90, root="/", launcher=()):
    """Xvfb on the first free display number from first on; returns (process, ":N"). Runs that share a
    /tmp may try one number at once: the display is ours only once the lock file names our Xvfb, the
    loser ends ("already active") and the next number is tried. root and launcher start it in another
    root (a chroot there)."""
    for number in range(first, first + 100):
        lock = os.path.join(root, f"tmp/.X{number}-lock")
        socket_file = os.path.join(root, f"tmp/.X11-unix/X{number}")
        if os.path.exists(lock) or os.path.exists(socket_file):
            continue
        process = subprocess.Popen([*launcher, "Xvfb", f":{number}", "-screen", "0", size, "-nolisten", "tcp"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=ends_with_test)
        for _ in range(200):
            if process.poll() is not None:
                break
            try:
                with open(lock) as f:
                    holder = int(f.read().strip() or 0)
            except (OSError, ValueError):
                holder = 0
            if holder == process.pid and os.path.exists(socket_file):
                return process, f":{number}"
            time.sleep(0.05)
        if process.poll() is None:
            process.kill()
        process.wait()
    raise RuntimeError("no free display number for Xvfb")


# What OBS says at exit about sources that something still holds: a leaked reference, which can end in
# a crash at exit.
LEAK_LINES = ("Not all sources were cleared", "source(s) were remaining")
# What libobs says when a source is made with the UUID of one that is still there (a removed source that
# something still holds, say): the new one gets another UUID, and what finds objects by UUID loses it.
DUPLICATE_UUID_LINE = "duplicate UUID"


class LeakAtExit(AssertionError):
    """OBS's log of a run says that sources were still referenced at exit."""


class DuplicateUuid(AssertionError):
    """OBS's log of a run says that a source was made with a UUID already in use."""


def leak_lines(log_text):
    """The lines of an OBS log that report sources still referenced at exit, with the names listed after."""
    lines = log_text.splitlines()
    found = []
    for index, line in enumerate(lines):
        if any(marker in line for marker in LEAK_LINES):
            found.append(line)
            # The sources still held are listed on the lines that follow, one "- name" a line.
            for following in lines[index + 1:]:
                if not following.split(": ", 1)[-1].startswith("- "):
                    break
                found.append(following)
    return found


class NotReady(RuntimeError):
    """OBS accepted the connection but has not finished starting."""


class PortTaken(RuntimeError):
    """obs-websocket could not listen on the port picked for it: another process took it first."""


class WebSocket:
    """Just enough of a WebSocket client for JSON text messages on loopback."""

    def __init__(self, port, timeout=30, path="/", protocol="obswebsocket.json"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        offer = f"Sec-WebSocket-Protocol: {protocol}\r\n" if protocol else ""
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n{offer}"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed during handshake")
            head += chunk
        status = head.split(b"\r\n", 1)[0]
        if b" 101 " not in status:
            raise ConnectionError(status.decode(errors="replace"))
        self.buffer = head.split(b"\r\n\r\n", 1)[1]

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("connection closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def send_json(self, message):
        payload = json.dumps(message).encode()
        header = bytearray([0x81])
        if len(payload) < 126:
            header.append(0x80 | len(payload))
        elif len(payload) < 65536:
            header.append(0x80 | 126)
            header += struct.pack(">H", len(payload))
        else:
            header.append(0x80 | 127)
            header += struct.pack(">Q", len(payload))
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(bytes(header) + mask + masked)

    def receive_json(self):
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise ConnectionError("closed by OBS")
            if opcode == 0x9:  # ping: answer with the same payload
                mask = os.urandom(4)
                self.sock.sendall(bytes([0x8A, 0x80 | len(payload)]) + mask +
                                  bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
                continue
            if opcode in (0x1, 0x0):
                message += payload
                if first & 0x80:
                    return json.loads(message)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class ObsSession:
    """One OBS profile that can be started and stopped several times."""

    def __init__(self, build_dir, artifacts, name, display=None, environment=None):
        """environment: variables OBS gets besides its own, such as a session bus to talk on or a scale."""
        self.build_dir = build_dir
        self.display = display
        self.environment = dict(environment or {})
        # Two runs of one build at once must not clear each other's artifacts.
        if os.environ.get("LUMIVEXA_ARTIFACTS") and os.path.normpath(artifacts) == os.path.normpath(
                os.path.join(build_dir, "artifacts")):
            artifacts = os.environ["LUMIVEXA_ARTIFACTS"]
        self.artifacts = os.path.join(artifacts, name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.home = tempfile.mkdtemp(prefix=f"lumivexa-e2e-{name}-")
        self.config = os.path.join(self.home, ".config", "obs-studio")
        self.port = free_port()
        self.xvfb = None
        self.screen = None
        self.obs = None
        self.ws = None
        self.runs = 0
        # What OBS is started through (taskset, say), and the folder it runs in, where a core lands.
        self.launcher = ()
        self.working_dir = self.home
        self._seed_profile()
        self._install_plugins()

    def _seed_profile(self):
        seed_profile(self.config, self.port)

    def _seed_remote_control(self):
        seed_remote_control(self.config, self.port)

    def _install_plugins(self):
        plugins = os.path.join(self.config, "plugins")
        subprocess.run(["cmake", "--install", self.build_dir, "--prefix",
                        os.path.join(plugins, "lumivexa-obs-plugin")], check=True, stdout=subprocess.DEVNULL)
        driver = os.path.join(plugins, "lumivexa-e2e-driver", "bin", "64bit")
        os.makedirs(driver)
        shutil.copy(os.path.join(self.build_dir, "tests", "e2e", "lumivexa-e2e-driver.so"), driver)

    @property
    def plugin_config(self):
        return os.path.join(self.config, "plugin_config", "lumivexa-obs-plugin")

    def start(self, timeout=90):
        # A port picked by binding and closing can be taken again before OBS binds it; then OBS gets
        # another one.
        for attempt in range(3):
            try:
                return self._start_once(timeout)
            except PortTaken:
                self.stop()
                if attempt == 2:
                    raise
                self.port = free_port()
                self._seed_remote_control()

    def _listen_failed(self, since):
        logs = [p for p in glob.glob(os.path.join(self.config, "logs", "*.txt")) if os.path.getmtime(p) >= since]
        for path in logs:
            with open(path, errors="replace") as f:
                if "Listen failed" in f.read():
                    return True
        return False

    def _start_once(self, timeout):
        started = time.time() - 1
        self.launch()
        deadline = time.time() + timeout
        self.connect(started, deadline)
        # The frontend finishes loading after the protocol starts listening; wait for the dock.
        while True:
            try:
                self.wait_for(lambda s: s.get("contentFound"), "the Lumivexa dock", timeout=60)
                return
            except NotReady:
                if time.time() > deadline:
                    raise
                time.sleep(0.2)

    def launch(self, child_setup=ends_with_test):
        """Starts OBS on this profile, on the session's display (a new X server when it has none), and
        returns at once. child_setup runs in the child before OBS does."""
        self.runs += 1
        display = self.display or self._start_xvfb()
        self.screen = display
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "DISPLAY": display, "LANG": "C.UTF-8",
               "LIBGL_ALWAYS_SOFTWARE": "1", "QT_QPA_PLATFORM": "xcb", **self.environment}
        with open(self.output_path(), "w") as out:
            self.obs = subprocess.Popen([*self.launcher, "obs", "--multi", "--disable-shutdown-check",
                                         "--disable-missing-files-check"], env=env, stdout=out,
                                        stderr=subprocess.STDOUT, cwd=self.working_dir, preexec_fn=child_setup)

    def connect(self, started, deadline):
        """Connects to OBS's remote-control protocol once it listens, by the deadline. started: when the run
        began, for finding its log."""
        while time.time() < deadline:
            if self.obs.poll() is not None:
                raise RuntimeError(f"OBS exited early with {self.obs.returncode}")
            try:
                self.ws = WebSocket(self.port, timeout=10)
                hello = self.ws.receive_json()
                assert hello["op"] == 0, hello
                self.ws.send_json({"op": 1, "d": {"rpcVersion": 1}})
                identified = self.ws.receive_json()
                assert identified["op"] == 2, identified
                break
            except (OSError, ConnectionError):
                if self.ws:
                    self.ws.close()
                self.ws = None
                if self._listen_failed(started):
                    raise PortTaken(f"obs-websocket could not listen on port {self.port}")
                time.sleep(0.5)
        if not self.ws:
            raise RuntimeError("OBS's remote-control port never answered")

    def _start_xvfb(self):
        self.xvfb, display = start_xvfb()
        return display

    def request(self, request_type, data=None):
        """A raw request of the remote-control protocol; returns its response data."""
        request_id = f"r{time.time_ns()}"
        self.ws.send_json({"op": 6, "d": {"requestType": request_type, "requestId": request_id,
                                          "requestData": data or {}}})
        while True:
            message = self.ws.receive_json()
            if message["op"] == 7 and message["d"]["requestId"] == request_id:
                status = message["d"]["requestStatus"]
                if not status["result"]:
                    if status.get("code") == 207:
                        raise NotReady(status.get("comment"))
                    raise RuntimeError(f"{request_type} failed: {status}")
                return message["d"].get("responseData", {})

    def driver(self, request_type, **data):
        """A request to the test driver inside OBS; returns its JSON answer."""
        response = self.request("CallVendorRequest", {"vendorName": "lumivexa-e2e", "requestType": request_type,
                                                      "requestData": data})
        answer = json.loads(response["responseData"]["json"])
        if answer.get("ok") is False:
            raise RuntimeError(f"driver {request_type}: {answer.get('error')}")
        return answer

    def state(self):
        return self.driver("GetDockState")

    def wait_for(self, predicate, what, timeout=30):
        deadline = time.time() + timeout
        state = None
        while time.time() < deadline:
            state = self.state()
            if predicate(state):
                return state
            time.sleep(0.2)
        raise AssertionError(f"timed out waiting for {what}; last state: {json.dumps(state)[:2000]}")

    def sign_in(self, username="demo", password="demo-password"):
        """Types the account into the dock's fields and presses its sign-in button, as a streamer does."""
        self.driver("SetText", name="usernameEdit", text=username)
        self.driver("SetText", name="passwordEdit", text=password)
        self.driver("Click", name="loginButton")

    def start_signed_in(self, username="demo", password="demo-password", until_cards=False):
        """Starts OBS, shows the dock and signs in once its sign-in view is there; with until_cards, returns
        once the catalogue's first cards are in view."""
        self.start()
        self.driver("ShowDock")
        self.wait_for(lambda s: s["dockVisible"] and s["widgets"]["loginButton"]["visible"], "the sign-in view")
        self.sign_in(username, password)
        if until_cards:
            self.wait_for(lambda s: any(c["inView"] for c in s["cards"]), "the product cards")

    def screenshot(self, name):
        path = os.path.join(self.artifacts, name)
        self.driver("Screenshot", path=path)
        return path

    def screen_picture(self, name, size="1600x1000"):
        """Saves what the X screen shows now, as a streamer sees it (not as the widgets would draw
        themselves again), among the artifacts."""
        path = os.path.join(self.artifacts, name)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", size, "-i",
                        self.screen, "-frames:v", "1", path], check=True)
        return path

    def click_on_screen(self, x, y):
        """A real click of the pointer's first button at a point of the X screen, through the X server's
        test extension, as a remote desktop viewer sends it: Qt sees it the way it sees a streamer's."""
        x11 = ctypes.CDLL("libX11.so.6")
        xtest = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for function in (x11.XFlush, x11.XCloseDisplay):
            function.argtypes = [ctypes.c_void_p]
        xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_ulong]
        xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        display = x11.XOpenDisplay(self.screen.encode())
        if not display:
            raise RuntimeError(f"cannot open the X display {self.screen}")
        try:
            # Moved there first and given a moment, as a hand does: a tool tip still open where the
            # pointer rested closes instead of taking the click.
            xtest.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
            x11.XFlush(display)
            time.sleep(0.3)
            xtest.XTestFakeButtonEvent(display, 1, 1, 0)
            x11.XFlush(display)
            time.sleep(0.05)
            xtest.XTestFakeButtonEvent(display, 1, 0, 0)
            x11.XFlush(display)
            # Off the dock afterwards, so that no tool tip opens over what the next step looks at.
            time.sleep(0.05)
            xtest.XTestFakeMotionEvent(display, -1, 0, 0, 0)
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)

    def output_path(self):
        """OBS's own output (standard output and errors) of the latest start."""
        return os.path.join(self.artifacts, f"obs-stdout-{self.runs}.txt")

    def stop(self, timeout=60, report=True):
        """Ends OBS the way a desktop session does (SIGTERM makes it shut down cleanly). With report, a
        failed exit prints the end of OBS's output. Raises LeakAtExit when OBS's log says that sources were
        still referenced at exit."""
        if self.ws:
            self.ws.close()
            self.ws = None
        code = None
        if self.obs:
            self.obs.send_signal(signal.SIGTERM)
            try:
                code = self.obs.wait(timeout)
            except subprocess.TimeoutExpired:
                self.obs.kill()
                code = self.obs.wait()
            self.obs = None
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
            self.xvfb = None
        log = self.latest_log()
        shutil.copy(log, os.path.join(self.artifacts, f"obs-log-{self.runs}.txt"))
        if code != 0 and report:
            # What OBS said last is the best clue a failed run leaves behind.
            with open(self.output_path(), errors="replace") as f:
                print(f"OBS exited with {code}; the end of its output:\n" + "".join(f.readlines()[-25:]))
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
        leaked = leak_lines(text)
        if leaked:
            raise LeakAtExit(f"OBS run {self.runs} ended with sources still referenced:\n" + "\n".join(leaked))
        duplicates = [line for line in text.splitlines() if DUPLICATE_UUID_LINE in line]
        if duplicates:
            raise DuplicateUuid(f"OBS run {self.runs} made a source with a UUID in use:\n" + "\n".join(duplicates))
        return code

    def latest_log(self):
        logs = sorted(glob.glob(os.path.join(self.config, "logs", "*.txt")), key=os.path.getmtime)
        return logs[-1]

    def read_log(self):
        with open(self.latest_log(), encoding="utf-8", errors="replace") as f:
            return f.read()

    def undo_complaints(self):
        """The lines in which the plug-in's undo or redo said something went wrong, in OBS's latest log."""
        return [line for line in self.read_log().splitlines()
                if "[lumivexa-obs-plugin] Undo:" in line or "[lumivexa-obs-plugin] Redo:" in line]

    def close(self):
        """Stops OBS if it still runs and removes the profile; a leak at that last exit still fails the run."""
        try:
            if self.obs or self.xvfb:
                try:
                    self.stop()
                except (LeakAtExit, DuplicateUuid):
                    raise
                except Exception:
                    pass
        finally:
            shutil.rmtree(self.home, ignore_errors=True)


class Standin:
    """The stand-in marketplace service on the service host's own port, as the plug-in reaches it."""

    def __init__(self, build_dir, artifacts, https_port=443, extra=()):
        binary = os.path.join(build_dir, "tests", "support", "standin", "lumivexa-standin")
        self.log = open(os.path.join(artifacts, "standin.txt"), "w")
        self.process = subprocess.Popen([binary, "--https-port", str(https_port), *extra],
                                        stdout=subprocess.PIPE, stderr=self.log, text=True, preexec_fn=ends_with_test)
        line = self.process.stdout.readline()
        found = re.search(r"ready https=(\d+) control=(\d+) second=(\d+)", line)
        if not found:
            self.process.kill()
            self.process.wait()
            self.log.close()
            raise RuntimeError(self._why_not_started(artifacts, https_port))
        self.https_port, self.control_port, self.second_port = (int(v) for v in found.groups())

    @staticmethod
    def _why_not_started(artifacts, https_port):
        """One line: what the stand-in said, and what to do about it."""
        with open(os.path.join(artifacts, "standin.txt"), errors="replace") as f:
            said = [line.strip() for line in f if line.strip()]
        reason = said[-1].removeprefix("lumivexa-standin: ") if said else f"no message (port {https_port})"
        if "in use" in reason:
            hint = ("another run or a demo holds that address in this network; run the tests through tools/dev "
                    "test or tools/dev run, which give every run a network of its own")
        elif "protected" in reason or "permission" in reason.lower():
            hint = "ports below 1024 need root; run through tools/dev, inside the dev root"
        else:
            hint = f"see {os.path.join(artifacts, 'standin.txt')}"
        return f"the stand-in service did not start: {reason}; {hint}"

    def control(self, path, body=None):
        """A request to the control channel; returns its JSON answer."""
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.control_port}{path}", data=data,
                                         method="POST" if data is not None else "GET")
        with urllib.request.urlopen(request, timeout=10) as answer:
            text = answer.read()
            return json.loads(text) if text else {}

    def put(self, path, data):
        """A control request that hands over raw bytes, such as the plugin-version reply."""
        request = urllib.request.Request(f"http://127.0.0.1:{self.control_port}{path}", data=data, method="PUT")
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read() or b"{}")

    def last_header(self, endpoint, name):
        """A header of the last request that reached an endpoint, as the stand-in received it."""
        request = self.control(f"/requests/last?endpoint={endpoint}")["request"]
        return next((value for key, value in request["headers"] if key.lower() == name), "")

    def issued_token(self):
        """The token the stand-in issued to the dock, as the dock's last products request carries it."""
        return self.last_header("products", "authorization").removeprefix("Bearer ")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()


class Checks:
    """Collects named checks and prints the closing line that test runners read."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
            print(f"PASS {name}")
        else:
            self.failed += 1
            print(f"FAIL {name} {detail}")
        return condition

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 0 if self.failed == 0 and self.passed > 0 else 1
