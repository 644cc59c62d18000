"""A real screen reader beside OBS: Orca, speaking through speech-dispatcher and espeak-ng into ALSA's null
device, on the accessibility bus of tests/e2e/accessibility_bus.py, under a window manager (openbox).
Orca's debug output is the transcript: each line "SPEECH OUTPUT: '...'" is what it said, with the time."""

import os
import re
import subprocess

from accessibility_bus import end_processes, wait_until
from obs_session import ends_with_test

# A spoken text may run over several lines (a status and the saved file's path); its voice settings follow it.
SPOKEN = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '(.*?)'\{", re.M | re.S)


class Orca:
    """Orca and a window manager for one X display and one accessibility bus. spoken() reads what it said."""

    def __init__(self, bus, home, artifacts):
        self.home = home
        os.makedirs(os.path.join(home, ".config", "speech-dispatcher"), exist_ok=True)
        # No sound card in the root: espeak-ng speaks into ALSA's null device, and speech-dispatcher
        # still hands every message on, which is all the transcript needs.
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
        with open(os.path.join(home, ".config", "speech-dispatcher", "speechd.conf"), "w") as f:
            f.write('AudioOutputMethod "alsa"\nDefaultModule espeak-ng\n'
                    'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n')
        self.transcript = os.path.join(artifacts, "orca-debug.txt")
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": bus.display,
               "DBUS_SESSION_BUS_ADDRESS": bus.address, "GSETTINGS_BACKEND": "memory",
               "XDG_RUNTIME_DIR": home, "LANG": "C.UTF-8"}
        self.log = open(os.path.join(artifacts, "orca.txt"), "w")
        self.window_manager = subprocess.Popen(["openbox"], env=env, stdout=self.log, stderr=self.log,
                                               preexec_fn=ends_with_test)
        # Orca refuses to start while any other process of the user is named orca, machine-wide: another
        # run's screen reader, or a person's. In a process namespace of its own it sees only itself, and
        # what it starts (speech-dispatcher) ends with it.
        self.orca = subprocess.Popen(["unshare", "--pid", "--fork", "--mount-proc", "--propagation", "unchanged",
                                      "--kill-child=SIGTERM", "orca",
                                      "--debug-file", self.transcript], env=env, stdout=self.log, stderr=self.log,
                                     preexec_fn=ends_with_test)
        wait_until(lambda: any("Screen reader on" in text for _, text in self.spoken()), "Orca to start")

    def spoken(self):
        """(seconds since midnight, text) for everything Orca said so far."""
        try:
            with open(self.transcript, encoding="utf-8", errors="replace") as f:
                content = f.read()
        except OSError:
            return []
        return [(int(h) * 3600 + int(m) * 60 + float(s), text) for h, m, s, text in SPOKEN.findall(content)]

    def ignored(self):
        """How often Orca dropped an announcement as one of several in a short time."""
        try:
            with open(self.transcript, encoding="utf-8", errors="replace") as f:
                return f.read().count("Ignoring object:announcement due to multiple instances in short time")
        except OSError:
            return 0

    def close(self):
        end_processes(self.orca, self.window_manager)
        self.log.close()
