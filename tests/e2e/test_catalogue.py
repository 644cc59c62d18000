"""End to end: the signed-in catalogue in real OBS — cards, search, category filter, the quota line — and
a whole-product download that lands byte for byte in the profile's downloads folder."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import Checks, ObsSession, Standin, fixture_products, test_arguments  # noqa: E402
from test_dock_shell import locale  # noqa: E402


def cards_on_screen(session, timeout=30):
    """The driver's comparison of the screen with the cards in view, once it agrees or time is up."""
    deadline = time.time() + timeout
    while True:
        answer = session.driver("CardsOnScreen")
        if (answer["compared"] > 0 and answer["differing"] == 0) or time.time() > deadline:
            return answer
        time.sleep(0.2)


def main():
    args = test_arguments()

    fixtures, products = fixture_products(args.build_dir)
    whole = next(p for p in products if not p.get("components") and p.get("standin", {}).get("file")
                 and p["file_name"].endswith(".zip"))
    categories = [p.get("category", "").strip() for p in products if isinstance(p.get("category"), str)]
    first_category = next(c for c in categories if c)
    fa, en = locale(args.source_dir, "fa-IR"), locale(args.source_dir, "en-US")

    checks = Checks()
    session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), "e2e_catalogue")
    standin = Standin(args.build_dir, session.artifacts,
                      extra=["--catalogue", os.path.join(fixtures, "catalogue.json")])
    try:
        session.start_signed_in()
        state = session.wait_for(lambda s: any(c["inView"] for c in s["cards"]), "the product cards", timeout=30)
        names = [p["product_name"] for p in products]
        in_view = [c["titleLabel"] for c in state["cards"] if c["inView"]]
        checks.check("the view opens on the first products", in_view == names[:len(in_view)], in_view)
        checks.check("only the cards near the view are made", len(state["cards"]) < len(products),
                     len(state["cards"]))
        listed = session.driver("ListCards")["cards"]
        checks.check("scrolling through shows one card per product, in order",
                     [c["titleLabel"] for c in listed] == names, [c["titleLabel"] for c in listed])
        checks.check("every card shown before any search", all(c["visible"] for c in listed))

        quota_prefix = fa["Quota.Daily"].split("%1")[0]
        state = session.wait_for(lambda s: s["widgets"]["quotaStatus"]["text"].startswith(quota_prefix),
                                 "the quota line")
        quota_before = state["widgets"]["quotaStatus"]["text"]
        checks.check("the quota line shows the daily quota", state["widgets"]["quotaStatus"]["visible"], quota_before)
        session.screenshot("catalogue-fa-IR.png")

        session.driver("SetText", name="searchEdit", text=f"  {whole['product_name'].upper()}  ")
        state = session.wait_for(lambda s: any(c["visible"] for c in s["cards"]), "the search result")
        shown = [c["titleLabel"] for c in state["cards"] if c["visible"]]
        checks.check("the search finds the product, whatever its letter case", whole["product_name"] in shown, shown)
        checks.check("the search hides others", len(shown) < len(products), shown)
        session.driver("SetText", name="searchEdit", text="")
        painted = cards_on_screen(session)
        checks.check("the screen shows the cards where they stand once the search is cleared",
                     painted["compared"] > 0 and painted["differing"] == 0, painted)

        combo_index = 1 + list(dict.fromkeys(c for c in categories if c)).index(first_category)
        session.driver("ChooseComboItem", name="categoryCombo", index=combo_index)
        expected = [p["product_name"] for p in products
                    if isinstance(p.get("category"), str) and p["category"].strip() == first_category]
        shown = [c["titleLabel"] for c in session.driver("ListCards")["cards"]]
        checks.check("the category shows exactly its products", shown == expected, (shown, expected))
        session.driver("ChooseComboItem", name="categoryCombo", index=0)

        session.driver("ClickInCard", title=whole["product_name"], name="downloadButton")
        success = fa["Download.Success"]
        state = session.wait_for(lambda s: any(c["titleLabel"] == whole["product_name"] and
                                               c.get("statusLabel", "").startswith(success) for c in s["cards"]),
                                 "the download", timeout=60)
        card = next(c for c in state["cards"] if c["titleLabel"] == whole["product_name"])
        saved = os.path.join(session.home, "Downloads", "Lumivexa", whole["file_name"])
        checks.check("the card names the saved file", card["statusLabel"].endswith(saved), card["statusLabel"])
        status = card["statusLabel"]
        # Through the whole list and back: the card was let go of on the way and made again.
        session.driver("ListCards")
        session.driver("ListCards")
        card = next(c for c in session.driver("ListCards")["cards"] if c["titleLabel"] == whole["product_name"])
        checks.check("the saved path is still on the card after scrolling away and back",
                     card["statusLabel"] == status and card["statusToolTip"] == saved, card)
        with open(os.path.join(fixtures, whole["standin"]["file"]), "rb") as f:
            served = f.read()
        identical = os.path.exists(saved) and open(saved, "rb").read() == served
        checks.check("the file is saved byte for byte", identical, saved)
        state = session.wait_for(lambda s: s["widgets"]["quotaStatus"]["text"] != quota_before
                                 and s["widgets"]["quotaStatus"]["text"].startswith(quota_prefix),
                                 "the quota line to change")
        checks.check("the quota line follows the download", True, state["widgets"]["quotaStatus"]["text"])

        session.driver("ChooseComboItem", name="languageCombo", index=1)
        state = session.wait_for(lambda s: not s["rtl"], "the switch to English")
        card = next(c for c in session.driver("ListCards")["cards"] if c["titleLabel"] == whole["product_name"])
        checks.check("the saved path survives the switch",
                     card["statusLabel"] == en["Download.Success"] + "\n" + saved, card["statusLabel"])
        checks.check("the quota line follows the switch",
                     state["widgets"]["quotaStatus"]["text"].startswith(en["Quota.Daily"].split("%1")[0]))
        session.screenshot("catalogue-en-US.png")
        token = standin.issued_token()
        ticket = standin.last_header("download-file", "x-lumivexa-ticket")
        checks.check("the stand-in tells the token and the ticket", token != "" and ticket != "", (token, ticket))
        checks.check("OBS exits cleanly", session.stop() == 0)
        log = session.read_log()
        checks.check("neither the token nor the ticket is in OBS's log", token not in log and ticket not in log)
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
