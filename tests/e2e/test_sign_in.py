"""End to end: sign in through the dock's own fields against the stand-in service at the service host,
stay signed in across a restart of OBS without a password, and sign out."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from obs_session import Checks, ObsSession, Standin, test_arguments  # noqa: E402


def signed_in(state):
    w = state["widgets"]
    return (w["welcomeLabel"]["visible"] and w["logoutButton"]["visible"] and not w["loginButton"]["visible"]
            and w["refreshButton"]["enabled"])


def signed_out(state):
    w = state["widgets"]
    return w["loginButton"]["visible"] and w["usernameEdit"]["visible"] and not w["logoutButton"]["visible"]


def main():
    args = test_arguments()

    checks = Checks()
    session = ObsSession(args.build_dir, os.path.join(args.build_dir, "artifacts"), "e2e_sign_in")
    standin = Standin(args.build_dir, session.artifacts)
    session_file = os.path.join(session.plugin_config, "session.dpapi")
    try:
        session.start()
        session.driver("ShowDock")
        session.wait_for(lambda s: s["dockVisible"] and signed_out(s), "the sign-in view")
        session.sign_in()
        state = session.wait_for(signed_in, "the signed-in view", timeout=30)
        checks.check("signed in through the dock's fields", signed_in(state))
        checks.check("the password field is emptied", state["widgets"]["passwordEdit"]["text"] == "")
        checks.check("the session is saved", os.path.exists(session_file))
        token = standin.issued_token()
        checks.check("the stand-in tells the token it issued", len(token) >= 16, token)
        with open(session_file, "rb") as f:
            saved = f.read()
        checks.check("the saved session is not the plain token", token.encode() not in saved
                     and token[:16].encode() not in saved and token[-16:].encode() not in saved)
        counters = standin.control("/counters")["counts"]
        checks.check("the products were asked for", counters.get("products", 0) >= 1, counters)
        session.screenshot("dock-signed-in.png")
        checks.check("OBS exits cleanly", session.stop() == 0)

        session.start()
        session.driver("ShowDock")
        first = session.state()
        w = first["widgets"]
        checks.check("the restart shows no sign-in form", not w["loginButton"]["visible"]
                     and not w["usernameEdit"]["visible"], w["loginButton"])
        state = session.wait_for(signed_in, "the restored session", timeout=30)
        checks.check("the session is restored without a password", signed_in(state))
        checks.check("no second sign-in request", standin.control("/counters")["counts"].get("login", 0) == 1)
        session.screenshot("dock-restored.png")

        session.driver("Click", name="logoutButton")
        state = session.wait_for(signed_out, "the sign-in view after signing out", timeout=30)
        checks.check("signed out", signed_out(state))
        checks.check("the saved session is gone", not os.path.exists(session_file))
        checks.check("OBS exits cleanly after signing out", session.stop() == 0)
        log = session.read_log()
        checks.check("no secret in OBS's log", "demo-password" not in log and token not in log)
    finally:
        session.close()
        standin.stop()
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
