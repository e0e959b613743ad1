"""The session's upkeep through the real window: a club server that goes away while the home page is
up is reconnected to by itself, with the title bar saying so meanwhile; a record that is not the
member's is refused; a training the server did not get is kept and sent once the link is back."""

import datetime
import json
import time

import pyatspi

from harness import App, back, check, ClubClient, Profile, set_birthday_today, shared_proxy, shared_server, wait_for
from test_login import login, names, wait_home


def server():
    return shared_server("127.0.0.15")


def proxy():
    """Between the program and the server: the stand-in announces it as the club's host."""
    srv = server()
    srv.configure(host="127.0.0.13")
    return shared_proxy(srv, "127.0.0.13")


RECONNECTING = "Riconnessione…"
ONLY_HERE = "Modifiche salvate solo su questo computer: verranno inviate appena possibile."
REFUSED = "Errore durante il login: dati dell'arciere non validi"


def showing(app, name):
    def pred(acc):
        return acc is not None and acc.name == name and acc.getState().contains(pyatspi.STATE_SHOWING)
    return pyatspi.findDescendant(app.window(), pred) is not None


def stored(srv, card):
    """The member's record text and data stamp as the club server keeps them."""
    client = ClubClient(srv)
    try:
        check(client.send("login_v2||%s||%s" % (card, srv.password(card))) != "no", "login of " + card)
        return client.send("get_all"), client.send("get_data")
    finally:
        client.close()


def test_records_not_the_members_are_refused_and_the_cache_kept():
    srv = server()
    link = proxy()
    card, other = "100010", "100011"
    record, stamp = stored(srv, card)
    # A cache older than the server's copy, so that the login downloads the record.
    cache = {"termini_accettati": True, "arciere_json": record, "ultima_modifica": "1"}
    profile = Profile(cache, server=srv)
    try:
        with App(profile, "record_refused") as app:
            for label, reply in (("empty", "{}"), ("other-card", stored(srv, other)[0])):
                link.replies["get_all"] = reply
                asked = link.words.count("get_all")
                if label == "empty":
                    login(app, card, srv.password(card))
                else:
                    app.click("Login", pyatspi.ROLE_PUSH_BUTTON)
                wait_for("get_all", lambda: link.words.count("get_all") > asked, 15)
                app.find(REFUSED, timeout=15)
                app.screenshot("refused-" + label)
                prefs = profile.preferences()
                check(prefs.get("arciere_json") == record and prefs.get("ultima_modifica") == "1",
                      "the cache changed after the %s record" % label)
                check(not showing(app, "Strumenti"), "the home page opened with the %s record" % label)
            # The server's own record is taken.
            link.replies.clear()
            app.click("Login", pyatspi.ROLE_PUSH_BUTTON)
            wait_home(app, "Elena")
            wait_for("the cache to take the server's stamp",
                     lambda: profile.preferences().get("ultima_modifica") == stamp, 10)
    finally:
        profile.remove()


def personal_trainings(srv, card):
    return json.loads(stored(srv, card)[0])["vet"][1]


def test_failed_training_save_is_kept_and_sent_when_the_link_is_back():
    srv = server()
    card = "100003"
    today = datetime.date.today().strftime("%d-%m-%Y")
    for theme in ("light", "dark"):
        link = proxy()
        before = personal_trainings(srv, card)
        profile = Profile({"termini_accettati": True, "tema_selezionato": theme}, server=srv)
        try:
            with App(profile, "save_kept_" + theme) as app:
                login(app, card, srv.password(card))
                app.find("Strumenti", timeout=20)
                app.click("Allenamenti", pyatspi.ROLE_TOGGLE_BUTTON)
                app.click("Allenamenti Personali", pyatspi.ROLE_PUSH_BUTTON)
                app.click("Nuovo", pyatspi.ROLE_PUSH_BUTTON)
                app.find("Tipo di Gara")
                # The server goes away as the new training is sent.
                link.cut_at.add("set_vet")
                app.click("Visuale Intera", pyatspi.ROLE_PUSH_BUTTON)
                app.find("Dettaglio Allenamento")
                app.find(ONLY_HERE, timeout=15)
                time.sleep(0.4)
                app.screenshot("only-here")
                check(len(personal_trainings(srv, card)) == len(before), "the server got the training")
                # The home page's title bar tells that the link is being brought back.
                back(app)
                back(app)
                app.click("Home", pyatspi.ROLE_TOGGLE_BUTTON)
                app.find(RECONNECTING, timeout=10)
                time.sleep(0.4)
                app.screenshot("reconnecting")
                sent = len(link.words)
                link.restore()
                wait_for("the link to come back", lambda: not showing(app, RECONNECTING), 30, 0.2)
                after = wait_for("the training on the server", lambda: (lambda v: v if len(v) == len(before) + 1
                                                                        else None)(personal_trainings(srv, card)), 15)
                check(after[0]["data"] == today and after[0]["tipo"] == "Indoor, V.40cm",
                      "the training as stored: %s" % after[0])
                # Sent again before the data check, which would otherwise take the server's older copy.
                words = link.words[sent:]
                check("set_vet" in words and ("get_data" not in words or
                                              words.index("set_vet") < words.index("get_data")),
                      "requests after the link came back: %s" % words)
        finally:
            profile.remove()


def test_dropped_link_comes_back_by_itself():
    srv = server()
    srv.configure()  # straight to the server, which is stopped and started again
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

            # The restored link hears the server again: a change made elsewhere reaches the home page.
            check("Buon Compleanno!" not in names(app), "a birthday greeting before the change")
            set_birthday_today(srv, card)
            app.find_containing("Buon Compleanno!", timeout=10)
            app.screenshot("push-after-reconnection")
    finally:
        profile.remove()
