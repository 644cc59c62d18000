"""End to end: the installed module in real OBS, its bilingual sign-in dock, the live language switch,
the saved language across a restart, and a clean unload."""

import configparser
import os
import re
import sys

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import Checks, ObsSession, test_arguments  # noqa: E402

SIGN_IN_SHOWN = ["topRow", "languageCombo", "brandLabel", "loginTitleRow", "loginTitleLabel", "usernameEdit",
                 "passwordEdit", "loginButton", "statusLabel"]
SIGN_IN_HIDDEN = ["logoutButton", "welcomeLabel", "productsMessageLabel", "retryButton", "refreshButton"]


def locale(source_dir, language):
    texts = {}
    with open(os.path.join(source_dir, "data", "locale", f"{language}.ini"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            texts[key] = value.strip('"')
    return texts


def check_sign_in_view(checks, state, texts, rtl, label):
    widgets = state["widgets"]
    checks.check(f"{label}: sign-in view widgets shown",
                 all(widgets[name]["visible"] for name in SIGN_IN_SHOWN),
                 [n for n in SIGN_IN_SHOWN if not widgets[n]["visible"]])
    checks.check(f"{label}: other views' widgets hidden",
                 not any(widgets[name]["visible"] for name in SIGN_IN_HIDDEN),
                 [n for n in SIGN_IN_HIDDEN if widgets[n]["visible"]])
    checks.check(f"{label}: dock direction", state["rtl"] == rtl)
    checks.check(f"{label}: chooser index", widgets["languageCombo"]["index"] == (0 if rtl else 1))
    checks.check(f"{label}: sign-in button text", widgets["loginButton"]["text"] == texts["Login.Button"],
                 widgets["loginButton"]["text"])
    title = texts["Login.Title"].replace("Lumivexa", "\u2066Lumivexa\u2069")
    checks.check(f"{label}: title text with the brand isolated", widgets["loginTitleLabel"]["text"] == title)
    combo, width = widgets["languageCombo"], state["width"]
    at_right = combo["x"] + combo["width"] > width - 40
    checks.check(f"{label}: chooser at the language's edge", at_right == rtl, combo)
    title_label = widgets["loginTitleLabel"]
    title_right = title_label["x"] + title_label["width"] > width - 40
    checks.check(f"{label}: sign-in title at the language's edge", title_right == rtl, title_label)
    checks.check(f"{label}: status label alignment",
                 widgets["statusLabel"]["alignment"].startswith("right" if rtl else "left"),
                 widgets["statusLabel"]["alignment"])


def main():
    args = test_arguments()

    checks = Checks()
    fa, en = locale(args.source_dir, "fa-IR"), locale(args.source_dir, "en-US")
    session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), "e2e_dock_shell")
    try:
        session.start()
        log = session.read_log()
        lines = [re.search(r"\[lumivexa-obs-plugin\] (plugin loaded successfully \(version 0\.1\.3\)|"
                           r"Qt plugin path added: .*|Lumivexa dock added successfully)$", line)
                 for line in log.splitlines()]
        found = [m.group(1).split(":")[0] for m in lines if m]
        checks.check("the three load lines, in order",
                     found == ["plugin loaded successfully (version 0.1.3)", "Qt plugin path added",
                               "Lumivexa dock added successfully"], found)
        checks.check("OBS lists the module as loaded", "lumivexa-obs-plugin.so" in log)

        state = session.state()
        checks.check("the dock is in the main window", state["dockFound"] and state["dockInMainWindow"])
        checks.check("the dock's title", state.get("dockTitle") == "Lumivexa", state.get("dockTitle"))
        session.driver("ShowDock")
        state = session.wait_for(lambda s: s["dockVisible"] and s["width"] >= 300, "the dock to show")
        check_sign_in_view(checks, state, fa, True, "Persian start")
        session.screenshot("dock-fa-IR.png")

        session.driver("ChooseComboItem", name="languageCombo", index=1)
        state = session.wait_for(lambda s: not s["rtl"], "the switch to English")
        check_sign_in_view(checks, state, en, False, "after the switch")
        settings = configparser.ConfigParser()
        settings.read(os.path.join(session.plugin_config, "settings.ini"))
        checks.check("the choice is saved", settings.get("General", "language", fallback="") == "en-US",
                     dict(settings.items("General")) if settings.has_section("General") else "no file")
        session.screenshot("dock-en-US.png")

        code = session.stop()
        log = session.read_log()
        checks.check("OBS exits cleanly", code == 0, code)
        checks.check("the unload line", "[lumivexa-obs-plugin] plugin unloaded" in log)
        checks.check("no crash in the log", "Unhandled exception" not in log and "Crash" not in log)
        figure = re.search(r"obs_init_module\(lumivexa-obs-plugin\.so\): ([0-9.]+)[\s\u00a0]*ms", log)
        # The figure itself is a benchmark's business (tools/dev bench); here it is only shown.
        if checks.check("the profiler measured our module", figure is not None):
            print(f"obs_init_module(lumivexa-obs-plugin.so): {figure.group(1)} ms")

        session.start()
        session.driver("ShowDock")
        state = session.wait_for(lambda s: s["dockVisible"] and s["width"] >= 300, "the dock to show again")
        check_sign_in_view(checks, state, en, False, "after the restart")
        code = session.stop()
        checks.check("the second run exits cleanly", code == 0, code)
    finally:
        session.close()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
