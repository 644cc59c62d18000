"""tools/dev demo: OBS Studio with the plug-in in a throwaway profile against the stand-in service.

On the caller's display when one is reachable; otherwise on a virtual screen that a web browser shows
(noVNC on 127.0.0.1 of the host, port printed), so that a machine without a screen, or one reached over
SSH, can be used too. The service and OBS run in a network of their own (tools/demo_session.py), so the
demo never takes a port from a test run or from another demo.

  demo.py BUILD [--port PORT] [--check]
  --check: start everything, show the page in headless Chromium, compare it with the screen, stop.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time

checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(checkout, "tools"))
from screen import BrowserView, VirtualScreen, check_in_browser  # noqa: E402


def say(text):
    print(f"demo: {text}", flush=True)


def reachable_display():
    """The caller's display when it is reachable through a socket file: a network of our own cannot reach
    a display over TCP (such as an SSH-forwarded one), so those get the browser view instead."""
    display = os.environ.get("DISPLAY", "")
    if not display.startswith(":"):
        if display:
            say(f"screen: {display} is reached over TCP, which the demo's own network cannot reach; "
                "showing OBS in a web browser instead")
        return None
    probe = subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return display if probe.returncode == 0 else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--port", type=int, default=0, help="port of the browser view on 127.0.0.1")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--artifacts", help="default: build/artifacts/demo")
    args = parser.parse_args()

    artifacts = args.artifacts or os.path.join(args.build_dir, "artifacts", "demo")
    # Only the demo's own files: the tour keeps its pages next to them.
    shutil.rmtree(os.path.join(artifacts, "obs"), ignore_errors=True)
    for name in ("ready", "browser.png", "browser.txt", "x11vnc.txt", "websockify.txt"):
        if os.path.exists(os.path.join(artifacts, name)):
            os.remove(os.path.join(artifacts, name))
    os.makedirs(artifacts, exist_ok=True)
    display = None if args.check else reachable_display()
    screen = view = session = None
    try:
        if display:
            say(f"screen: your display {display}")
        else:
            screen = VirtualScreen()
            display = screen.display
            say(f"screen: a virtual screen ({display}, {screen.width}x{screen.height})")
            view = BrowserView(screen, artifacts, port=args.port or None)
            say(f"browser view: on 127.0.0.1:{view.port} of this machine; open")
            print(f"\n    {view.url()}\n")
            print(f"  From another machine: ssh -L {view.port}:127.0.0.1:{view.port} THIS-MACHINE, then open the "
                  "same address there.\n", flush=True)
        ready = os.path.join(artifacts, "ready")
        command = [os.path.join(checkout, "tools", "private-network"), sys.executable,
                   os.path.join(checkout, "tools", "demo_session.py"), "--build-dir", args.build_dir, "--artifacts",
                   artifacts, "--display", display, "--ready-file", ready]
        if args.check:
            command.append("--hold")
        session = subprocess.Popen(command)
        if not args.check:
            return session.wait()

        deadline = time.time() + 180
        while not os.path.exists(ready):
            if session.poll() is not None or time.time() > deadline:
                say("check: OBS did not come up")
                return 1
            time.sleep(0.3)
        time.sleep(1)
        share, detail = check_in_browser(view, artifacts)
        passed = share >= 0.98
        say(f"check: headless Chromium shows the page: {detail}; {'PASS' if passed else 'FAIL'}")
        say(f"check: the page as the browser shows it: {os.path.join(artifacts, 'browser.png')}")
        return 0 if passed else 1
    except KeyboardInterrupt:
        return 130
    finally:
        if session and session.poll() is None:
            session.terminate()
            try:
                session.wait(90)
            except subprocess.TimeoutExpired:
                session.kill()
        if view:
            view.close()
        if screen:
            screen.close()


if __name__ == "__main__":
    sys.exit(main())
