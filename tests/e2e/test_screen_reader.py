"""End to end: what a blind streamer hears. Orca itself (speech-dispatcher, espeak-ng) runs beside real OBS
under a window manager, and the main job is done by real key events typed through the accessibility
registry into the X server: a failed sign-in, the sign-in, a failed download, an overlay added, a whole
product added, a product saved, in Persian and then in English. Orca's own transcript is the verdict:
each outcome is spoken once, and nothing of the password is ever spoken."""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from accessibility_bus import AccessibilityBus, wait_until  # noqa: E402
from obs_session import Checks, ObsSession, Standin, fixture_products, start_xvfb, test_arguments  # noqa: E402
from screen_reader import Orca  # noqa: E402
from test_dock_shell import locale  # noqa: E402
from test_keyboard_access import DOWN, RETURN, ScreenReader, object_name, open_panel  # noqa: E402

PRODUCT_KEY = "neon-corner-overlay"
USER = "demo"
PASSWORD = "demo-password"
WRONG_PASSWORD = "Kx7Qz-9vbj"
BACKSPACE = 0xFF08
# How long after an outcome was first heard a second saying of it would still come.
SETTLE = 3.0


def said_part(text):
    """The part of a status text that Orca says as written: its first line, without the closing mark."""
    return text.split("\n")[0].rstrip(":.…").strip()


def heard(orca, text, since):
    return [said for at, said in orca.spoken() if at >= since and said_part(text) in said]


def now(orca):
    """Orca's clock: seconds since midnight, as its transcript counts them; a little early, so that a word
    Orca logs in the same instant still counts as after it."""
    local = time.localtime()
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + (time.time() % 1) - 0.05


def heard_once(checks, orca, texts, key, since, what):
    """Waits for Orca to say the outcome, lets a second saying come if it would, and counts."""
    wait_until(lambda: heard(orca, texts[key], since), f"Orca to say {key} ({what})", timeout=90)
    time.sleep(SETTLE)
    said = heard(orca, texts[key], since)
    checks.check(f"{what}: Orca says it once", len(said) == 1, said)


def clear_field(reader, count):
    for _ in range(count):
        reader.key(BACKSPACE)


def items(session):
    scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]
    return session.request("GetSceneItemList", {"sceneName": scene})["sceneItems"]


def main_job(checks, session, reader, orca, standin, texts, language):
    # A failed sign-in, then the sign-in, typed.
    username = next(n for n in reader.dock_nodes() if object_name(n) == "usernameEdit")
    # The one step that is not a key: the client puts the focus into the dock, as a screen reader's
    # "focus this" does.
    username.queryComponent().grabFocus()
    reader.until(lambda: reader.focused_name() == "usernameEdit", "the focus in the user name")
    clear_field(reader, 12)
    reader.type(USER)
    reader.tab_to("passwordEdit")
    typing_started = now(orca)
    reader.type(WRONG_PASSWORD)
    since = now(orca)
    reader.key(RETURN)
    heard_once(checks, orca, texts, "Status.LoginFailed", since, f"{language}: a failed sign-in")
    reader.tab_to("passwordEdit", backwards=True)
    clear_field(reader, len(WRONG_PASSWORD) + 2)
    reader.type(PASSWORD)
    since = now(orca)
    reader.key(RETURN)
    session.wait_for(lambda s: s["widgets"]["logoutButton"]["visible"] and any(c["visible"] for c in s["cards"]),
                     "the signed-in catalogue", timeout=60)
    heard_once(checks, orca, texts, "Status.LoginSuccess", since, f"{language}: the sign-in")
    spoken = [said for at, said in orca.spoken() if at >= typing_started]
    leaked = [said for said in spoken if WRONG_PASSWORD in said or PASSWORD in said or
              (len(said.strip()) == 1 and said.strip().lower() in set(WRONG_PASSWORD.lower() + "pasw"))]
    checks.check(f"{language}: nothing of the password is spoken", not leaked, leaked)

    open_panel(reader, session)

    # A download that fails: nothing of the product is in the package cache yet.
    standin.control("/faults", {"endpoint": "download-file", "status": 500, "body": "{}", "times": 1,
                                "product_key": PRODUCT_KEY})
    reader.tab_to("componentSaveButton")
    since = now(orca)
    reader.key(RETURN)
    heard_once(checks, orca, texts, "Download.Failed", since, f"{language}: a failed download")

    # The overlay added to the current scene.
    before = {i["sceneItemId"] for i in items(session)}
    reader.tab_to("componentAddButton", backwards=True)
    since = now(orca)
    reader.key(RETURN)
    session.wait_for(lambda s: [i for i in items(session) if i["sceneItemId"] not in before], "the overlay in OBS",
                     timeout=60)
    heard_once(checks, orca, texts, "Component.Added", since, f"{language}: an overlay added")

    # The whole product added.
    reader.tab_to("componentAddAllButton")
    since = now(orca)
    reader.key(RETURN)
    heard_once(checks, orca, texts, "Component.AddedAll", since, f"{language}: the whole product added")

    # The product saved.
    reader.tab_to("componentSaveButton", backwards=True)
    since = now(orca)
    reader.key(RETURN)
    heard_once(checks, orca, texts, "Download.Success", since, f"{language}: the product saved")


def main():
    args = test_arguments()
    fixtures, _ = fixture_products(args.build_dir)
    fa, en = locale(args.source_dir, "fa-IR"), locale(args.source_dir, "en-US")
    checks = Checks()
    xvfb, display = start_xvfb()
    session = bus = orca = None
    try:
        session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), "e2e_screen_reader",
                             display=display)
        bus = AccessibilityBus(display, os.path.join(session.artifacts, "accessibility-bus.txt"))
        session.environment = bus.environment()
        orca = Orca(bus, os.path.join(session.home, "orca"), session.artifacts)
        standin = Standin(args.build_dir, session.artifacts,
                          extra=["--catalogue", os.path.join(fixtures, "catalogue.json")])
        try:
            run(checks, session, bus, orca, standin, fa, en)
        finally:
            standin.stop()
    finally:
        if orca:
            checks.check("Orca dropped no announcement of ours as too soon after another",
                         orca.ignored() == 0, orca.ignored())
            orca.close()
        if session:
            session.close()
        if bus:
            bus.close()
        xvfb.terminate()
        xvfb.wait()
    return checks.finish()


def run(checks, session, bus, orca, standin, fa, en):
    session.start()
    session.driver("ShowDock")
    session.wait_for(lambda s: s["dockVisible"] and s["widgets"]["loginButton"]["visible"], "the sign-in view")
    reader = ScreenReader(bus)
    reader.until(lambda: any(object_name(n) == "usernameEdit" for n in reader.dock_nodes()), "the dock on the bus")
    main_job(checks, session, reader, orca, standin, fa, "Persian")

    # English, chosen with the dock's own chooser; signed out by keys, and the same job again with
    # nothing of it in the package cache.
    reader.tab_to("languageCombo", backwards=True)
    reader.key(DOWN)
    session.wait_for(lambda s: not s["rtl"], "the switch to English")
    reader.tab_to("logoutButton")
    reader.key(RETURN)
    session.wait_for(lambda s: s["widgets"]["loginButton"]["visible"], "the sign-in view again", timeout=60)
    shutil.rmtree(os.path.join(session.home, "Downloads", "Lumivexa"), ignore_errors=True)
    main_job(checks, session, reader, orca, standin, en, "English")
    code = session.stop()
    checks.check("OBS exits cleanly", code == 0, code)


if __name__ == "__main__":
    sys.exit(main())
