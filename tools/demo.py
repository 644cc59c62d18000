"""tools/dev demo: OBS Studio with the plug-in in a throwaway profile, on the caller's display when one is
reachable, otherwise on a virtual one, with a screenshot of the dock."""

import json
import os
import subprocess
import sys
import time

checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(checkout, "tests", "e2e"))
from obs_session import ObsSession, Standin  # noqa: E402


def reachable_display():
    display = os.environ.get("DISPLAY")
    if not display:
        return None
    probe = subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return display if probe.returncode == 0 else None


def print_accounts():
    with open(os.path.join(checkout, "tools", "standin", "fixtures", "accounts.json"), encoding="utf-8") as f:
        accounts = json.load(f)["accounts"]
    print("Demo accounts of the stand-in service (user name / password):")
    for account in accounts:
        note = ""
        if "login_refusal" in account:
            note = f"  (refused: {account['login_refusal']['code']})"
        elif account.get("products") == []:
            note = "  (no products)"
        print(f"  {account['username']} / {account['password']}{note}")


def main():
    build = sys.argv[1]
    display = reachable_display()
    session = ObsSession(build, os.path.join(build, "artifacts"), "demo", display=display)
    standin = Standin(build, session.artifacts,
                      extra=("--catalogue", os.path.join(build, "fixtures", "catalogue.json")))
    try:
        session.start()
        session.driver("ShowDock")
        time.sleep(1)
        shot = session.screenshot("dock.png")
        where = f"display {display}" if display else "a virtual display (Xvfb)"
        print(f"OBS is running on {where} with the Lumivexa dock.")
        print(f"Screenshot of the dock: {shot}")
        print(f"OBS logs and screenshots are kept in {session.artifacts}")
        print(f"The stand-in marketplace service answers at https://lumivexa.test/ (port {standin.https_port}).")
        print_accounts()
        # The same profile again on every round, so that a saved session is restored at the next start.
        while sys.stdin.isatty():
            if display:
                print("Close OBS when you are done.")
                session.obs.wait()
                session.stop()
            else:
                input("Press Enter to stop OBS.")
                session.stop()
            if input("Start OBS again with the same profile? [y/N] ").strip().lower() != "y":
                break
            session.start()
            session.driver("ShowDock")
    finally:
        session.close()
        standin.stop()


if __name__ == "__main__":
    main()
