"""End to end: the stand-in announces a newer plug-in and the dock's banner shows it in both languages;
a restart within the day shows it again from the cache without asking the service; a day later the
service announces the installed version and the banner goes."""

import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import Checks, ObsSession, Standin, test_arguments  # noqa: E402
from test_dock_shell import locale  # noqa: E402

INSTALLED = "0.1.3"
NEWER = "0.1.10"
NOTES = "Faster product lists,   fewer   requests\nand a clearer quota line."
HOST = "lumivexa.test"


def banner(state):
    return state.get("widgets", {}).get("lumivexaUpdateBanner", {})


def check_banner_texts(checks, state, texts, rtl, label):
    w = state["widgets"]
    checks.check(f"{label}: banner shown", banner(state).get("visible"), banner(state))
    checks.check(f"{label}: banner direction", banner(state).get("rtl") == rtl)
    checks.check(f"{label}: title", w["updateTitleLabel"]["text"] == texts["Update.Available"],
                 w["updateTitleLabel"]["text"])
    versions = (texts["Update.CurrentVersion"].replace("%1", INSTALLED) + "\n" +
                texts["Update.NewVersion"].replace("%1", NEWER))
    checks.check(f"{label}: installed and new version", w["updateVersionLabel"]["text"] == versions,
                 w["updateVersionLabel"]["text"])
    notes = " ".join(NOTES.split())
    checks.check(f"{label}: release notes, blanks collapsed", w["updateNotesLabel"]["text"] == notes,
                 w["updateNotesLabel"]["text"])
    checks.check(f"{label}: download button", w["updateDownloadButton"]["visible"]
                 and w["updateDownloadButton"]["text"] == texts["Update.Download"], w["updateDownloadButton"])
    side = "right" if rtl else "left"
    checks.check(f"{label}: labels aligned to the {side}",
                 all(w[n]["alignment"].startswith(side)
                     for n in ("updateTitleLabel", "updateVersionLabel", "updateNotesLabel")))


def version_requests(standin):
    return standin.control("/counters")["counts"].get("plugin-version", 0)


def main():
    args = test_arguments()

    checks = Checks()
    fa, en = locale(args.source_dir, "fa-IR"), locale(args.source_dir, "en-US")
    session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), "e2e_update_banner")
    standin = Standin(args.build_dir, session.artifacts,
                      extra=["--latest-version", NEWER, "--release-notes", NOTES,
                             "--download-url", f"https://{HOST}/lumivexa-obs-plugin/"])
    settings_path = os.path.join(session.plugin_config, "settings.ini")
    try:
        session.start()
        session.driver("ShowDock")
        state = session.wait_for(lambda s: s["dockVisible"] and banner(s).get("visible"), "the update banner")
        check_banner_texts(checks, state, fa, True, "Persian")
        checks.check("the banner sits right under the top row",
                     state["widgets"]["topRow"]["y"] < banner(state)["y"] < state["widgets"]["brandLabel"]["y"])
        session.screenshot("banner-fa-IR.png")

        session.driver("ChooseComboItem", name="languageCombo", index=1)
        state = session.wait_for(lambda s: not s["rtl"], "the switch to English")
        check_banner_texts(checks, state, en, False, "English")
        session.screenshot("banner-en-US.png")
        checks.check("one request to the service", version_requests(standin) == 1, version_requests(standin))
        checks.check("OBS exits cleanly", session.stop() == 0)
        with open(settings_path, encoding="utf-8") as f:
            saved = f.read()
        first_attempt = re.search(r"(?m)^lastAttempt=(\d+)$", saved)
        checks.check("the language stays beside the cache",
                     "language=en-US" in saved and "[Updates]" in saved and "lastSuccess=" in saved, saved)
        log = session.read_log()
        checks.check("no update warning in the log", "Update check" not in log)

        session.start()
        session.driver("ShowDock")
        state = session.wait_for(lambda s: s["dockVisible"] and banner(s).get("visible"),
                                 "the banner from the cache")
        check_banner_texts(checks, state, en, False, "restart")
        # The request, had there been one, left inside the same call that showed the banner.
        time.sleep(1)
        checks.check("no request within the day", version_requests(standin) == 1, version_requests(standin))
        checks.check("OBS exits cleanly after the restart", session.stop() == 0)
        with open(settings_path, encoding="utf-8") as f:
            attempt = re.search(r"(?m)^lastAttempt=(\d+)$", f.read())
        checks.check("no attempt recorded by the restart", first_attempt and attempt
                     and attempt.group(1) == first_attempt.group(1))

        # A day and more later, the service announces the installed version.
        day_ago = int(time.time()) - 2 * 86400
        saved = re.sub(r"(?m)^(lastSuccess|lastAttempt)=\d+$", lambda m: f"{m.group(1)}={day_ago}",
                       open(settings_path, encoding="utf-8").read())
        with open(settings_path, "w", encoding="utf-8") as f:
            f.write(saved)
        standin.put("/plugin-version", json.dumps({"latest_version": INSTALLED, "release_notes": ""}).encode())
        session.start()
        session.driver("ShowDock")
        state = session.wait_for(lambda s: banner(s).get("version") == INSTALLED and not banner(s).get("visible"),
                                 "the banner to go after the next check")
        checks.check("the next check asked the service", version_requests(standin) == 2, version_requests(standin))
        checks.check("the banner is hidden", not banner(state).get("visible"))
        session.screenshot("banner-gone.png")
        checks.check("OBS exits cleanly at the end", session.stop() == 0)
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
