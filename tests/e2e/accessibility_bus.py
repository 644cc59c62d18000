"""The desktop's accessibility bus as a screen reader meets it on Linux: a session D-Bus, the AT-SPI bus
and its registry on it, and a client (pyatspi) that reads the applications' trees and synthesizes keys
through the registry, which types them into the X server as a keyboard does."""

import os
import shutil
import subprocess
import tempfile
import time

from obs_session import ends_with_test

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def end_processes(*processes):
    """Ends each process that still runs, asking first (None stands for one never started)."""
    for process in processes:
        if process and process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def wait_until(condition, what, timeout=60, step=0.2):
    """The condition's first true value, asked every step seconds; an AssertionError naming what after timeout."""
    deadline = time.time() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.time() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(step)


class AccessibilityBus:
    """A session bus with the AT-SPI bus launched on it, for one X display. environment() is what an
    application needs to join it; the client of this process joins it once connect() is called."""

    def __init__(self, display, log_path):
        self.log = open(log_path, "w")
        self.display = display
        self.session = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=self.log, text=True,
                                        preexec_fn=ends_with_test)
        self.address = self.session.stdout.readline().strip()
        if not self.address:
            self.close()
            raise RuntimeError("the session bus did not start")
        # The launcher puts the bus's socket in the runtime folder, named after the display only; without a
        # folder of its own that is ~/.cache/at-spi of the root, shared by every run at once, each on a
        # display of the same number in its own network, which then takes another run's bus or finds none.
        self.runtime = tempfile.mkdtemp(prefix="lumivexa-at-spi-")
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": display, "DBUS_SESSION_BUS_ADDRESS": self.address,
               "HOME": os.environ.get("HOME", "/tmp"), "XDG_RUNTIME_DIR": self.runtime}
        # The launcher starts the accessibility bus and, through it, the registry; both take DISPLAY from it.
        self.launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=env, stdout=self.log,
                                         stderr=self.log, preexec_fn=ends_with_test)
        self.pyatspi = None

    def environment(self):
        """What an application needs to be seen on this bus; Qt's bridge otherwise waits for a screen
        reader to switch accessibility on through the desktop's settings."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def connect(self, timeout=20):
        """The client library, joined to this bus (it reads the address once, when it is first loaded)."""
        if self.pyatspi:
            return self.pyatspi
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address
        os.environ["DISPLAY"] = self.display
        deadline = time.time() + timeout
        while subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                              "org.a11y.Bus.GetAddress"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if time.time() > deadline:
                raise RuntimeError("the accessibility bus never answered")
            time.sleep(0.2)
        import pyatspi  # noqa: E402 (the bus must exist first)
        self.pyatspi = pyatspi
        return pyatspi

    def close(self):
        end_processes(getattr(self, "launcher", None), self.session)
        if getattr(self, "runtime", None):
            shutil.rmtree(self.runtime, ignore_errors=True)
        self.log.close()
