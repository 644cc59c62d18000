"""End to end: the dock as a screen-reader user and a keyboard-only user meet it in real OBS. The desktop's
accessibility bus runs beside OBS; a real assistive-technology client (pyatspi) reads the dock's tree in
both languages (every button, edit and chooser named in the dock's language, a chooser labelled by what it
is for), hears the status lines announced, and does the main job by keys alone: signing in by typing and
Enter, searching, opening a product's component panel, adding an overlay, the details dialog, and the
language switch through the dock's own chooser. OBS's remote-control protocol reads back what was added.
The keys are synthesized by the client through the accessibility registry, which types them into the X
server as a keyboard does, so they reach OBS along the same path as a person's. The same run again at
200 %, with screenshots of the focus outline."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from accessibility_bus import AccessibilityBus  # noqa: E402
from obs_session import Checks, ObsSession, Standin, fixture_products, start_xvfb, test_arguments  # noqa: E402
from test_dock_shell import locale  # noqa: E402

SEARCH = "Neon corner"
PRODUCT = "Neon corner overlay"
# The dock's widgets and its details dialog (a window of its own), by the ids the bridge gives them.
OURS = (".lumivexaDockContent.", ".lumivexaProductDetails.")
# Marks that keep a right-to-left line in order on screen; a speech engine passes them over.
ISOLATES = dict.fromkeys(map(ord, "\u2066\u2067\u2068\u2069"))
ROLES = {"button", "push button", "toggle button", "check box", "text", "password text", "entry", "combo box"}
# What a widget's name (a chooser's label) says, by the widget's object name.
NAMES = {"usernameEdit": "Login.Username", "passwordEdit": "Login.Password", "loginButton": "Login.Button",
         "logoutButton": "Logout.Button", "refreshButton": "Gallery.Refresh", "searchEdit": "Products.SearchPlaceholder",
         "detailsButton": "Gallery.Details", "componentToggle": "Component.Contents",
         "componentAddButton": "Component.Add", "languageCombo": "Language.Label",
         "categoryCombo": "Products.CategoryFilter", "componentSelector": "Gallery.Select"}
# Buttons that act on one product say which in their description.
FOR_PRODUCT = ("detailsButton", "downloadButton", "componentToggle", "componentAddButton", "componentSaveButton",
               "componentFullDownloadButton")

TAB, RETURN, SPACE, ESCAPE, UP, DOWN = 0xFF09, 0xFF0D, 0x20, 0xFF1B, 0xFF52, 0xFF54
SHIFT_MASK = 1


def patterns(texts):
    """Each text of a language as a pattern a whole name must match; its %1, %2 stand for anything."""
    return [re.compile(re.sub(r"%\d", ".+", re.escape(t).replace(r"\%", "%")) + r"\Z", re.S) for t in texts.values()]


class ScreenReader:
    """The client's side: the dock's tree, the focus as the client hears it move, the announcements it
    hears, and keys typed through the registry."""

    def __init__(self, bus):
        self.pyatspi = bus.connect()
        from gi.repository import Atspi, GLib
        self.atspi = Atspi
        self.context = GLib.MainContext.default()
        self.focused = None
        self.heard = []
        self.pyatspi.Registry.registerEventListener(self._on_focus, "object:state-changed:focused")
        self.pyatspi.Registry.registerEventListener(self._on_announcement, "object:announcement")

    def _on_focus(self, event):
        if event.detail1:
            self.focused = event.source

    def _on_announcement(self, event):
        self.heard.append((identifier(event.source), str(event.any_data)))

    def pump(self, seconds=0.0):
        """Lets the client take in what the bus delivered."""
        deadline = time.time() + seconds
        while True:
            while self.context.iteration(False):
                pass
            if time.time() >= deadline:
                return
            time.sleep(0.02)

    def until(self, condition, what, timeout=30):
        deadline = time.time() + timeout
        while True:
            self.pump()
            value = condition()
            if value:
                return value
            if time.time() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(0.1)

    def application(self):
        """OBS's node on the bus; None while a starting OBS has not registered there yet."""
        desktop = self.pyatspi.Registry.getDesktop(0)
        return next((desktop.getChildAtIndex(i) for i in range(desktop.childCount)
                     if desktop.getChildAtIndex(i).name == "obs"), None)

    def dock_nodes(self):
        """Every node of the dock and of its windows, with its object name (the last part of its id)."""
        found = []

        def walk(node):
            try:
                ident = identifier(node)
                count = node.childCount
            except Exception:  # a node that went away while it was read
                return
            if any(part in ident for part in OURS):
                found.append(node)
            for index in range(count):
                child = node.getChildAtIndex(index)
                if child is not None:
                    walk(child)

        application = self.application()
        if application is not None:
            walk(application)
        return found

    def key(self, keysym, shift=False):
        if shift:
            self.atspi.generate_keyboard_event(SHIFT_MASK, None, self.atspi.KeySynthType.LOCKMODIFIERS)
        self.atspi.generate_keyboard_event(keysym, None, self.atspi.KeySynthType.SYM)
        if shift:
            self.atspi.generate_keyboard_event(SHIFT_MASK, None, self.atspi.KeySynthType.UNLOCKMODIFIERS)
        self.pump(0.15)

    def type(self, text):
        self.atspi.generate_keyboard_event(0, text, self.atspi.KeySynthType.STRING)
        self.pump(0.2)

    def focused_name(self):
        return object_name(self.focused) if self.focused is not None else ""

    def tab_to(self, name, backwards=False, limit=120, accept=lambda node: True):
        """Tabs until the focus is on a widget of that object name, as a person listening to each stop."""
        stops = []
        for _ in range(limit):
            if self.focused_name() == name and accept(self.focused):
                return self.focused
            self.key(TAB, shift=backwards)
            self.pump(0.1)
            stops.append(describe(self.focused))
        raise AssertionError(f"Tab never reached {name}; the stops: {stops[:12]} ... {stops[-5:]}")


def identifier(node):
    try:
        return node.get_accessible_id() or ""
    except Exception:
        return ""


def describe(node):
    try:
        return f"{node.getRoleName()} {node.name!r} {identifier(node)}"
    except Exception:
        return repr(node)


def object_name(node):
    return identifier(node).rsplit(".", 1)[-1]


def label_of(pyatspi, node):
    """What the labels that a node is labelled by say."""
    texts = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            texts += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return " ".join(texts)


def check_tree(checks, reader, view, texts, expected, showing_only=True):
    """No shown button, edit or chooser without a name; every name, a chooser's label, and a product
    button's description a text of the dock's language; the expected widgets there with their texts."""
    pyatspi = reader.pyatspi
    language = patterns(texts)
    in_language = lambda text: any(p.match(text.translate(ISOLATES)) for p in language)  # noqa: E731
    seen, faults = {}, []
    for node in reader.dock_nodes():
        try:
            role, name, states = node.getRoleName(), node.name or "", node.getState()
        except Exception:
            continue
        if role not in ROLES or (showing_only and not states.contains(pyatspi.STATE_SHOWING)):
            continue
        widget = object_name(node)
        said = label_of(pyatspi, node) if role == "combo box" else name
        seen.setdefault(widget, []).append(said)
        if not name.strip() or not said.strip():
            faults.append((widget, role, name, said))
        elif not in_language(said):
            faults.append((widget, "not in the language", said))
        elif widget in NAMES and said.translate(ISOLATES) != texts[NAMES[widget]]:
            faults.append((widget, said, texts[NAMES[widget]]))
        if widget in FOR_PRODUCT and PRODUCT in name + (node.description or "") and not in_language(node.description):
            faults.append((widget, "description", node.description))
    checks.check(f"{view}: every shown button, edit and chooser is named in the language", not faults, faults)
    missing = [w for w in expected if w not in seen]
    checks.check(f"{view}: the expected widgets are in the tree", not missing, (missing, sorted(seen)))
    return seen


def product_buttons(reader, widget):
    """The shown buttons of that object name that act on the product, with their descriptions."""
    return [n.description for n in reader.dock_nodes() if object_name(n) == widget and PRODUCT in (n.description or "")
            and n.getState().contains(reader.pyatspi.STATE_SHOWING)]


def announced(reader, text, since=0):
    return [message for _, message in reader.heard[since:] if message.split("\n")[0] == text]


def items(session):
    scene = session.request("GetCurrentProgramScene")["currentProgramSceneName"]
    return scene, session.request("GetSceneItemList", {"sceneName": scene})["sceneItems"]


def open_panel(reader, session):
    """From the search field: the product searched for, and its panel opened with Space."""
    reader.tab_to("searchEdit")
    reader.type(SEARCH)
    session.wait_for(lambda s: [c["titleLabel"] for c in s["cards"] if c["visible"]] == [PRODUCT],
                     "the search to show the one product")
    reader.tab_to("componentToggle")
    reader.key(SPACE)
    reader.until(lambda: product_buttons(reader, "componentAddButton"), "the panel's add button")


def open_panel_and_add(checks, reader, session, texts, view, screenshot):
    """The product's panel opened by keys, its overlay added with Enter on the row's button, and the new
    source read back from OBS."""
    open_panel(reader, session)
    check_tree(checks, reader, f"{view}, a panel open", texts,
               ["searchEdit", "categoryCombo", "detailsButton", "componentToggle", "componentAddButton"])
    description = product_buttons(reader, "componentAddButton")[0]
    checks.check(f"{view}: the add button says what it adds", "Corner badge" in description, description)
    reader.tab_to("componentAddButton")
    session.screenshot(screenshot)
    scene, before = items(session)
    heard_before = len(reader.heard)
    reader.key(RETURN)
    added = reader.until(lambda: [i for i in items(session)[1] if i["sceneItemId"] not in
                                  {b["sceneItemId"] for b in before}], "the overlay in OBS", timeout=60)
    checks.check(f"{view}: OBS holds the new source on the current scene",
                 len(added) == 1 and added[0]["sourceName"].startswith("Lumivexa - ")
                 and added[0]["inputKind"] == "image_source", (scene, added))
    reader.until(lambda: announced(reader, texts["Component.Added"], heard_before), "the announcement", timeout=30)
    row = [message.split("\n")[0] for ident, message in reader.heard[heard_before:]
           if ident.endswith(".componentAddStatus")]
    checks.check(f"{view}: the row's status is announced once per change, ending with the add",
                 row and row[-1] == texts["Component.Added"] and all(a != b for a, b in zip(row, row[1:])), row)


def details_by_keys(checks, reader, session, texts, view, screenshot=None):
    """The card's details button reached backwards from the panel, the dialog opened with Enter, its tree
    read, closed with Escape."""
    reader.tab_to("detailsButton", backwards=True)
    reader.key(RETURN)
    session.wait_for(lambda s: s["details"]["open"], "the details dialog")
    reader.until(lambda: reader.focused_name() in ("componentSelector", "previousButton", "nextButton",
                                                  "retryButton", "enlargeButton", "componentAddButton"),
                 "the focus in the dialog")
    check_tree(checks, reader, f"{view}, the details dialog", texts, ["componentSelector"])
    if screenshot:
        session.driver("ScreenshotDetails", path=os.path.join(session.artifacts, screenshot))
    reader.key(ESCAPE)
    state = session.wait_for(lambda s: not s["details"]["open"], "Escape to close the dialog")
    checks.check(f"{view}: Escape closes the dialog", not state["details"]["open"])
    # A window manager gives OBS's window the keyboard back once the dialog has gone; under a bare X
    # server the driver does it. The focus is back where it was, on the card's button.
    session.driver("ActivateMainWindow")
    reader.until(lambda: reader.focused_name() == "detailsButton", "the focus back on the card")


def switch_language(reader, session, key, rtl):
    """The dock's own chooser, reached backwards, and the arrow key that picks the other language."""
    reader.tab_to("languageCombo", backwards=True)
    reader.key(key)
    session.wait_for(lambda s: s["rtl"] == rtl, "the language switch")
    reader.pump(0.5)


def main():
    args = test_arguments()
    fixtures, _ = fixture_products(args.build_dir)
    fa, en = locale(args.source_dir, "fa-IR"), locale(args.source_dir, "en-US")
    checks = Checks()
    # Twice the usual screen, so that at 200 % OBS still has the room the other runs have.
    xvfb, display = start_xvfb(size="3200x2000x24")
    session = bus = None
    try:
        session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), "e2e_keyboard_access",
                             display=display)
        bus = AccessibilityBus(display, os.path.join(session.artifacts, "accessibility-bus.txt"))
        session.environment = bus.environment()
        standin = Standin(args.build_dir, session.artifacts,
                          extra=["--catalogue", os.path.join(fixtures, "catalogue.json")])
        try:
            run(checks, session, bus, fa, en)
        finally:
            standin.stop()
    finally:
        if session:
            session.close()
        if bus:
            bus.close()
        xvfb.terminate()
        xvfb.wait()
    return checks.finish()


def run(checks, session, bus, fa, en):
    session.start()
    session.driver("ShowDock")
    session.wait_for(lambda s: s["dockVisible"] and s["widgets"]["loginButton"]["visible"], "the sign-in view")
    reader = ScreenReader(bus)
    reader.until(lambda: any(object_name(n) == "usernameEdit" for n in reader.dock_nodes()), "the dock on the bus")
    check_tree(checks, reader, "Persian sign-in", fa, ["languageCombo", "usernameEdit", "passwordEdit", "loginButton"])
    chooser = next(n for n in reader.dock_nodes() if object_name(n) == "languageCombo")
    checks.check("the bridge names the language chooser by its current item and labels it by its purpose",
                 (chooser.name, label_of(reader.pyatspi, chooser)) == ("\u0641\u0627\u0631\u0633\u06cc",
                                                                        fa["Language.Label"]),
                 (chooser.name, label_of(reader.pyatspi, chooser)))

    # The one step that is not a key: the client puts the focus into the dock, as a screen reader's
    # "focus this" does; everything after it is typed.
    username = next(n for n in reader.dock_nodes() if object_name(n) == "usernameEdit")
    username.queryComponent().grabFocus()
    reader.until(lambda: reader.focused_name() == "usernameEdit", "the focus in the user name")
    session.screenshot("sign-in-focus-fa-IR.png")
    reader.type("demo")
    reader.key(TAB)
    checks.check("Tab goes from the user name to the password", reader.focused_name() == "passwordEdit",
                 reader.focused_name())
    reader.type("demo-password")
    reader.key(RETURN)
    session.wait_for(lambda s: s["widgets"]["logoutButton"]["visible"] and any(c["visible"] for c in s["cards"]),
                     "the signed-in catalogue", timeout=30)
    reader.until(lambda: announced(reader, fa["Status.LoginSuccess"]), "the sign-in announced")
    checks.check("the client hears the sign-in announced once", len(announced(reader, fa["Status.LoginSuccess"])) == 1,
                 reader.heard)
    check_tree(checks, reader, "Persian catalogue", fa, ["languageCombo", "logoutButton", "refreshButton",
                                                          "searchEdit", "categoryCombo", "detailsButton"])

    open_panel_and_add(checks, reader, session, fa, "Persian", "add-focus-fa-IR.png")
    details_by_keys(checks, reader, session, fa, "Persian", "details-fa-IR.png")

    switch_language(reader, session, DOWN, rtl=False)
    check_tree(checks, reader, "English catalogue", en, ["languageCombo", "logoutButton", "searchEdit",
                                                          "categoryCombo", "componentAddButton"])
    session.screenshot("catalogue-en-US.png")
    details_by_keys(checks, reader, session, en, "English")
    code = session.stop()
    log = session.read_log()
    checks.check("OBS exits cleanly", code == 0 and "source(s) were remaining" not in log
                 and "Not all sources were cleared" not in log, code)

    # At 200 %: the session comes back signed in, in English; the same job by keys, and screenshots.
    session.environment["QT_SCALE_FACTOR"] = "2"
    session.start()
    session.driver("ShowDock")
    session.wait_for(lambda s: s["widgets"]["logoutButton"]["visible"] and any(c["visible"] for c in s["cards"]),
                     "the restored catalogue at 200 %", timeout=30)
    reader.focused = None
    reader.until(lambda: any(object_name(n) == "searchEdit" for n in reader.dock_nodes()), "the dock on the bus again")
    search = next(n for n in reader.dock_nodes() if object_name(n) == "searchEdit")
    search.queryComponent().grabFocus()
    reader.until(lambda: reader.focused_name() == "searchEdit", "the focus in the search")
    open_panel_and_add(checks, reader, session, en, "English at 200 %", "add-focus-200-en-US.png")
    details_by_keys(checks, reader, session, en, "English at 200 %", "details-200-en-US.png")
    switch_language(reader, session, UP, rtl=True)
    reader.tab_to("componentAddButton")
    session.screenshot("add-focus-200-fa-IR.png")
    check_tree(checks, reader, "Persian at 200 %", fa, ["languageCombo", "searchEdit", "componentAddButton"])
    code = session.stop()
    checks.check("OBS exits cleanly at 200 %", code == 0, code)


if __name__ == "__main__":
    sys.exit(main())
