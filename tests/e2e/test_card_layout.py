"""End to end: the product cards keep their shape in the demo's layout — OBS's window on a 1600 x 1000
screen, the dock docked on the right — while a streamer opens and closes component panels with real
clicks of the pointer, in both languages: every widget inside its card and its parent, no button
squashed, no two cards overlapping, every card as wide as the column. Pictures of the screen are kept."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import Checks, ObsSession, Standin, fixture_products, test_arguments  # noqa: E402


def layout_faults(geometry):
    """What is wrong with the placed cards, one text per fault; empty when they all keep their shape."""
    faults = []
    column = geometry["columnWidth"]
    cards = sorted(geometry["cards"], key=lambda c: c["y"])
    for card in cards:
        title = card["title"]
        if card["width"] != column or card["x"] != 0:
            faults.append(f"{title}: placed at x {card['x']}, {card['width']} wide in a column {column} wide")
        for child in card["children"]:
            where = f"{title}: {child['class']} {child['name'] or '(unnamed)'}"
            if (child["x"] < 0 or child["y"] < 0 or child["x"] + child["width"] > card["width"]
                    or child["y"] + child["height"] > card["height"]):
                faults.append(f"{where} at {child['x']},{child['y']} {child['width']}x{child['height']} "
                              f"outside its card of {card['width']}x{card['height']}")
            elif not child["inParent"]:
                faults.append(f"{where} outside its parent {child['parent']}")
            if child.get("neededHeight", 0) > child["height"]:
                faults.append(f"{where} squashed to {child['height']} of {child['neededHeight']} pixels")
    for above, below in zip(cards, cards[1:]):
        if above["y"] + above["height"] > below["y"]:
            faults.append(f"{above['title']} overlaps {below['title']}")
    return faults


def settled_geometry(session, timeout=5):
    """The cards' geometry once two answers in a row agree: the list places cards from the event loop."""
    deadline = time.time() + timeout
    last = session.driver("CardGeometry")
    while time.time() < deadline:
        time.sleep(0.3)
        current = session.driver("CardGeometry")
        if current["cards"] == last["cards"]:
            return current
        last = current
    return last


def child_named(card, name):
    return next((c for c in card["children"] if c["name"] == name), None)


def click_widget(session, title, name):
    """Clicks, with the real pointer, the middle of a widget of the card with that title; answers the
    card's geometry afterwards. Under a bare X server no window manager hands OBS's window the input
    focus, and the first click after the driver typed into the search line is at times taken by that;
    a streamer clicks again, and so does this (it says so in the output)."""
    for attempt in range(2):
        geometry = settled_geometry(session)
        card = next(c for c in geometry["cards"] if c["title"] == title)
        widget = child_named(card, name)
        if widget is None:
            raise AssertionError(f"no {name} shown on the card {title}")
        before = child_named(card, "componentCards") is not None
        session.click_on_screen(widget["screenX"] + widget["width"] // 2,
                                widget["screenY"] + widget["height"] // 2)
        after = settled_geometry(session)
        card = next((c for c in after["cards"] if c["title"] == title), None)
        if card is not None and (child_named(card, "componentCards") is not None) != before:
            return after
        print(f"note: click {attempt + 1} on {name} of {title} changed nothing")
    return after


def main():
    args = test_arguments()
    fixtures, products = fixture_products(args.build_dir)
    # The searches of the demo's report, and the product with the most components.
    searches = [("Green stinger", "Green stinger"), ("Neon corner", "Neon corner overlay")]
    frames = max(products, key=lambda p: len(p.get("components", [])))["product_name"]
    searches.append((frames, frames))

    checks = Checks()
    session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), "e2e_card_layout")
    standin = Standin(args.build_dir, session.artifacts,
                      extra=["--catalogue", os.path.join(fixtures, "catalogue.json")])
    try:
        session.start_signed_in()
        # As in the demo: OBS's window fills the 1600 x 1000 screen, the dock docked on its right.
        session.driver("ShowDock", windowWidth=1600, windowHeight=1000)
        session.wait_for(lambda s: any(c["inView"] for c in s["cards"]), "the product cards", timeout=30)
        state = session.state()
        checks.check("the dock is docked in OBS's window", state["dockInMainWindow"], state)

        for language, index in (("fa-IR", 0), ("en-US", 1)):
            session.driver("ChooseComboItem", name="languageCombo", index=index)
            for search, title in searches:
                # A search that leaves one card: the column is shorter than the view until a panel opens.
                session.driver("SetText", name="searchEdit", text=search)
                session.wait_for(lambda s: [c["titleLabel"] for c in s["cards"] if c["visible"]] == [title],
                                 f"the search for {title}")
                opened = click_widget(session, title, "componentToggle")
                card = next((c for c in opened["cards"] if c["title"] == title), None)
                checks.check(f"{language}, {title}: the panel opens with a click",
                             card is not None and child_named(card, "componentCards") is not None, card)
                faults = layout_faults(opened)
                checks.check(f"{language}, {title}: with the panel open every card keeps its shape", not faults,
                             faults)
                picture = f"panel-open-{language}-{title.replace(' ', '-')}.png"
                session.screen_picture(picture)
                screen = session.driver("CardsOnScreen")
                checks.check(f"{language}, {title}: the screen shows the card as it now is",
                             screen["compared"] > 0 and screen["differing"] == 0, screen)

                closed = click_widget(session, title, "componentToggle")
                faults = layout_faults(closed)
                checks.check(f"{language}, {title}: with the panel closed again every card keeps its shape",
                             not faults, faults)
                screen = session.driver("CardsOnScreen")
                checks.check(f"{language}, {title}: the screen shows the closed card as it now is",
                             screen["compared"] > 0 and screen["differing"] == 0, screen)

            # Among many cards, with the scroll bar there from the start.
            session.driver("SetText", name="searchEdit", text="corner")
            session.wait_for(lambda s: len([c for c in s["cards"] if c["visible"]]) > 2, "the corner designs")
            with_panel = next(c for c in settled_geometry(session)["cards"]
                              if c["inView"] and child_named(c, "componentToggle"))
            faults = layout_faults(click_widget(session, with_panel["title"], "componentToggle"))
            checks.check(f"{language}: the whole list keeps every card's shape", not faults, faults)
            session.screen_picture(f"list-{language}.png")
            closed = click_widget(session, with_panel["title"], "componentToggle")
            faults = layout_faults(closed)
            checks.check(f"{language}: the whole list keeps every card's shape with the panel closed again",
                         not faults, faults)

        code = session.stop()
        checks.check("OBS exits cleanly", code == 0, code)
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
