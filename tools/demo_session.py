"""The demo's own part that runs in a network of its own (tools/private-network): the stand-in service on
lumivexa.test:443 and OBS with the plug-in in a throwaway profile, on the display it is given. Started by
tools/demo.py; OBS can be stopped and started again with the same profile, so that the saved session is
restored."""

import argparse
import json
import os
import select
import signal
import sys

checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(checkout, "tests", "e2e"))
from obs_session import ObsSession, Standin  # noqa: E402


def say(text):
    print(f"demo: {text}", flush=True)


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
    sys.stdout.flush()


def enter_or_obs_exit(session):
    """Waits until Enter is pressed or OBS ends (closed from its own window); returns which."""
    while True:
        if session.obs.poll() is not None:
            return "closed"
        ready, _, _ = select.select([sys.stdin], [], [], 0.5)
        if ready:
            sys.stdin.readline()
            return "enter"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--display", required=True)
    parser.add_argument("--ready-file", help="written once OBS shows the dock")
    parser.add_argument("--hold", action="store_true", help="keep OBS running until this process is ended")
    args = parser.parse_args()
    # tools/demo.py ends the demo with SIGTERM; the profile, OBS and the service are then cleaned up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    catalogue = os.path.join(args.build_dir, "fixtures", "catalogue.json")
    with open(catalogue, encoding="utf-8") as f:
        count = len(json.load(f)["products"])
    session = ObsSession(args.build_dir, args.artifacts, "obs", display=args.display)
    standin = Standin(args.build_dir, session.artifacts, extra=("--catalogue", catalogue))
    try:
        say(f"service: the stand-in marketplace answers at https://lumivexa.test/ in the demo's own network "
            f"({count} products)")
        say(f"OBS: starting with a throwaway profile on display {args.display}")
        session.start()
        session.driver("ShowDock")
        say("OBS: running, with the Lumivexa dock")
        say(f"OBS's logs are kept in {session.artifacts}")
        print_accounts()
        if args.ready_file:
            with open(args.ready_file, "w") as f:
                f.write("ready\n")
        if args.hold:
            signal.pause()
        # The same profile again on every round, so that a saved session is restored at the next start.
        while sys.stdin.isatty():
            say("to stop: press Enter here, or close OBS (File > Exit); Ctrl+C ends everything")
            enter_or_obs_exit(session)
            # OBS's output stays in its file: the question below must be the last thing on the terminal.
            code = session.stop(report=False)
            if code != 0:
                say(f"OBS exited with {code}; its output: {session.output_path()}")
            answer = input("Start OBS again with the same profile (the session is restored)? [y/N] ")
            if answer.strip().lower() != "y":
                break
            say("OBS: starting again with the same profile")
            session.start()
            session.driver("ShowDock")
            say("OBS: running again")
    except KeyboardInterrupt:
        pass
    finally:
        say("stopping OBS and the service")
        session.close()
        standin.stop()


if __name__ == "__main__":
    main()
