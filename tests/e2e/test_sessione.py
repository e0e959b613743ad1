"""The session's upkeep through the real window: a club server that goes away while the home page is
up is reconnected to by itself, with the title bar saying so meanwhile."""

import pyatspi

from harness import App, check, Profile, shared_server, wait_for
from test_login import login, wait_home


def server():
    return shared_server("127.0.0.15")


RECONNECTING = "Riconnessione…"


def showing(app, name):
    def pred(acc):
        return acc is not None and acc.name == name and acc.getState().contains(pyatspi.STATE_SHOWING)
    return pyatspi.findDescendant(app.window(), pred) is not None


def test_dropped_link_comes_back_by_itself():
    srv = server()
    card = "100011"
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(profile, "link_comes_back") as app:
            login(app, card, srv.password(card))
            wait_home(app, "Davide")
            check(not showing(app, RECONNECTING), "reconnecting before the link dropped")

            srv.halt()
            app.find(RECONNECTING, timeout=15)
            app.screenshot("reconnecting")
            srv.resume()
            # Attempts come after 1, 2, 4, 8 s: the server is back before the fourth.
            wait_for("the link to come back", lambda: not showing(app, RECONNECTING), 30, 0.2)
            app.screenshot("back")
            # The restored link logs in again ("login", the re-login) and then checks the data.
            def after_relogin():
                words = [w for _, w in srv.requests()]
                if "login" not in words:
                    return False
                last = len(words) - 1 - words[::-1].index("login")
                return words[last + 1:last + 2] == ["get_data"]
            wait_for("the data check after the reconnection", after_relogin, 10)
    finally:
        profile.remove()
