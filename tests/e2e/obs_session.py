"""Real OBS Studio under Xvfb with a fresh profile, the plug-in installed into it, and a small client of
the remote-control protocol that reaches the test driver module loaded into the same OBS."""

import base64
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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class NotReady(RuntimeError):
    """OBS accepted the connection but has not finished starting."""


class WebSocket:
    """Just enough of a WebSocket client for JSON text messages on loopback."""

    def __init__(self, port, timeout=30):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Protocol: obswebsocket.json\r\n"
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

    def __init__(self, build_dir, artifacts, name, display=None):
        self.build_dir = build_dir
        self.display = display
        self.artifacts = os.path.join(artifacts, name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.home = tempfile.mkdtemp(prefix=f"lumivexa-e2e-{name}-")
        self.config = os.path.join(self.home, ".config", "obs-studio")
        self.port = free_port()
        self.xvfb = None
        self.obs = None
        self.ws = None
        self.runs = 0
        self._seed_profile()
        self._install_plugins()

    # The profile: no first-run wizard, the remote-control protocol on a private port without auth.
    def _seed_profile(self):
        os.makedirs(self.config, exist_ok=True)
        for name in ("global.ini", "user.ini"):
            with open(os.path.join(self.config, name), "w") as f:
                f.write("[General]\nFirstRun=true\n")
        ws_config = os.path.join(self.config, "plugin_config", "obs-websocket")
        os.makedirs(ws_config, exist_ok=True)
        with open(os.path.join(ws_config, "config.json"), "w") as f:
            json.dump({"server_enabled": True, "server_port": self.port, "auth_required": False,
                       "first_load": False, "alerts_enabled": False}, f)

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
        self.runs += 1
        display = self.display or self._start_xvfb()
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "DISPLAY": display, "LANG": "C.UTF-8",
               "LIBGL_ALWAYS_SOFTWARE": "1", "QT_QPA_PLATFORM": "xcb"}
        out = open(os.path.join(self.artifacts, f"obs-stdout-{self.runs}.txt"), "w")
        self.obs = subprocess.Popen(["obs", "--multi", "--disable-shutdown-check", "--disable-missing-files-check"],
                                    env=env, stdout=out, stderr=subprocess.STDOUT, cwd=self.home)
        deadline = time.time() + timeout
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
                time.sleep(0.5)
        if not self.ws:
            raise RuntimeError("OBS's remote-control port never answered")
        # The frontend finishes loading after the protocol starts listening; wait for the dock.
        while True:
            try:
                self.wait_for(lambda s: s.get("contentFound"), "the Lumivexa dock", timeout=60)
                return
            except NotReady:
                if time.time() > deadline:
                    raise
                time.sleep(0.2)

    def _start_xvfb(self):
        for number in range(90, 190):
            if not os.path.exists(f"/tmp/.X{number}-lock"):
                self.xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for _ in range(100):
                    if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                        return f":{number}"
                    if self.xvfb.poll() is not None:
                        break
                    time.sleep(0.05)
        raise RuntimeError("no display for Xvfb")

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

    def screenshot(self, name):
        path = os.path.join(self.artifacts, name)
        self.driver("Screenshot", path=path)
        return path

    def stop(self, timeout=60):
        """Ends OBS the way a desktop session does (SIGTERM makes it shut down cleanly)."""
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
        if code != 0:
            # What OBS said last is the best clue a failed run leaves behind.
            with open(os.path.join(self.artifacts, f"obs-stdout-{self.runs}.txt"), errors="replace") as f:
                print(f"OBS exited with {code}; the end of its output:\n" + "".join(f.readlines()[-25:]))
        return code

    def latest_log(self):
        logs = sorted(glob.glob(os.path.join(self.config, "logs", "*.txt")), key=os.path.getmtime)
        return logs[-1]

    def read_log(self):
        with open(self.latest_log(), encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        if self.obs or self.xvfb:
            try:
                self.stop()
            except Exception:
                pass
        shutil.rmtree(self.home, ignore_errors=True)


class Standin:
    """The stand-in marketplace service on the service host's own port, as the plug-in reaches it."""

    def __init__(self, build_dir, artifacts, https_port=443, extra=()):
        binary = os.path.join(build_dir, "tests", "support", "standin", "lumivexa-standin")
        self.log = open(os.path.join(artifacts, "standin.txt"), "w")
        self.process = subprocess.Popen([binary, "--https-port", str(https_port), *extra],
                                        stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.process.stdout.readline()
        found = re.search(r"ready https=(\d+) control=(\d+) second=(\d+)", line)
        if not found:
            self.process.kill()
            raise RuntimeError(f"the stand-in service did not start: {line!r}")
        self.https_port, self.control_port, self.second_port = (int(v) for v in found.groups())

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
