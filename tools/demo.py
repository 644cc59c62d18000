"""tools/dev demo: OBS Studio with the plug-in in a throwaway profile, on the caller's display when one is
reachable, otherwise on a virtual one, with a screenshot of the dock."""

import os
import subprocess
import sys
import time

checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(checkout, "tests", "e2e"))
from obs_session import ObsSession  # noqa: E402


def reachable_display():
    display = os.environ.get("DISPLAY")
    if not display:
        return None
    probe = subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return display if probe.returncode == 0 else None


def main():
    build = sys.argv[1]
    display = reachable_display()
    session = ObsSession(build, os.path.join(build, "artifacts"), "demo", display=display)
    try:
        session.start()
        session.driver("ShowDock")
        time.sleep(1)
        shot = session.screenshot("dock.png")
        where = f"display {display}" if display else "a virtual display (Xvfb)"
        print(f"OBS is running on {where} with the Lumivexa dock.")
        print(f"Screenshot of the dock: {shot}")
        print(f"OBS log: {session.latest_log()}")
        if display:
            print("Close OBS to end the demo.")
            session.obs.wait()
        elif sys.stdin.isatty():
            print("Press Enter to stop OBS.")
            sys.stdin.readline()
    finally:
        session.close()


if __name__ == "__main__":
    main()
