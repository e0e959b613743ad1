"""Login, the home page and their upkeep, against the reference club server and its sites."""

import atexit
import time

import pyatspi

from harness import App, ClubClient, ClubServer, Profile, check, set_birthday_today, wait_for

CONNECTED = "Connesso al server. Pronto per il login."
_server = None


def server():
    """One demo club for the whole module (seeding costs a second); each test uses its own members."""
    global _server
    if _server is None:
        _server = ClubServer("127.0.0.11")
        atexit.register(_server.stop)
    _server.configure()
    return _server


def shown(app, name, state=pyatspi.STATE_SHOWING):
    """Whether an accessible with this name is in this state now (no waiting)."""
    def pred(acc):
        return acc is not None and acc.name == name and acc.getState().contains(state)
    return pyatspi.findDescendant(app.window(), pred) is not None


def names(app):
    """The names of every showing accessible, joined: for texts that carry more than the words."""
    found = pyatspi.findAllDescendants(
        app.window(), lambda acc: acc is not None and acc.getState().contains(pyatspi.STATE_SHOWING))
    return "\n".join(acc.name or "" for acc in found)


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


def sensitive(acc):
    return acc.getState().contains(pyatspi.STATE_SENSITIVE)


def login(app, card, password, save=False):
    app.find(CONNECTED, timeout=20)
    app.type_into("Tessera", card)
    app.type_into("Password", password)
    if save:
        app.click("Salva Tessera e Password", pyatspi.ROLE_TOGGLE_BUTTON)
    app.click("Login", pyatspi.ROLE_PUSH_BUTTON)


def wait_home(app, first_name, timeout=20):
    app.find(first_name, timeout=timeout)
    app.find("Strumenti")


def connections_since(srv, before):
    """{connection number: [words]} of the requests logged after the first `before` ones."""
    out = {}
    for number, word in srv.requests()[before:]:
        out.setdefault(number, []).append(word)
    return out


def test_first_start_terms_then_home():
    srv = server()
    profile = Profile(server=srv)
    try:
        with App(profile, "login_first_start") as app:
            login(app, "100012", srv.password("100012"))
            app.find("Informativa e Termini")
            ok = app.find("OK", pyatspi.ROLE_PUSH_BUTTON)
            check(not sensitive(ok), "OK is enabled before both boxes are ticked")
            app.click("Accetto la Privacy Policy")
            check(not sensitive(ok), "OK is enabled with one box ticked")
            app.click("Accetto i Termini di Utilizzo")
            wait_for("OK to be enabled", lambda: sensitive(ok), 5)
            app.screenshot("terms-dialog")
            app.click("OK", pyatspi.ROLE_PUSH_BUTTON)
            wait_home(app, "Chiara")
            app.find("Greco")
            app.find("Il tuo Certificato Medico scade tra 20 giorni")
            time.sleep(1.0)  # photo, messages and chart land after the first frame
            app.screenshot("home")
            for tool in ("Ranking", "Calcolatrice", "Calendario"):
                app.find(tool)
            app.find("Bacheca Società")
            check(not shown(app, "Pannello Amministratore", pyatspi.STATE_VISIBLE), "a plain member sees a staff button")
            check(profile.preferences().get("termini_accettati") is True, "the terms were not stored")
    finally:
        profile.remove()


def test_logout_keeps_fields_and_saved_credentials_log_in_at_restart():
    srv = server()
    card = "100013"
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(profile, "login_saved_credentials") as app:
            login(app, card, srv.password(card), save=True)
            wait_home(app, "Luigi")
            app.screenshot("home")
            app.click("Menu", pyatspi.ROLE_PUSH_BUTTON)
            app.click("Esci", pyatspi.ROLE_PUSH_BUTTON)
            app.find(CONNECTED, timeout=20)
            check(text_of(app.find("Tessera")) == card, "the card field is not filled after logout")
            check(text_of(app.find("Password")) != "", "the password field is empty after logout")
            time.sleep(2.0)
            check(not shown(app, "Strumenti"), "logout logged in again by itself")
            app.screenshot("after-logout")
        before = len(srv.requests())
        with App(profile, "login_saved_credentials") as app:
            app.step = 2
            wait_home(app, "Luigi")
            app.screenshot("automatic-login")
        # The restart logged in with the saved credentials; the cached record was current, so
        # the same card's stamp sent no "get_all".
        words = [w for ws in connections_since(srv, before).values() for w in ws]
        check("login_v2" in words and "get_data" in words, "requests at restart: %s" % words)
        check("get_all" not in words, "an unchanged stamp still downloaded the record: %s" % words)
    finally:
        profile.remove()


def test_wrong_password():
    srv = server()
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(profile, "login_wrong_password") as app:
            login(app, "100010", "sbagliata")
            app.find("Tessera o Password errati")
            app.screenshot("wrong-password")
            check(not shown(app, "Strumenti"), "a wrong password reached the home page")
    finally:
        profile.remove()


def test_maintenance_makes_no_connection():
    srv = server()
    srv.configure(manutenzione=True)
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        before = len(srv.requests())
        with App(profile, "login_maintenance") as app:
            app.find("Il Server è in manutenzione.\nSi prega di riprovare più tardi.", timeout=20)
            app.screenshot("maintenance")
            time.sleep(1.0)
            check(srv.requests()[before:] == [], "requests during maintenance: %s" % srv.requests()[before:])
    finally:
        srv.configure()
        profile.remove()


def test_minimum_version():
    srv = server()
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        srv.configure(versione_minima="4.0.3")
        with App(profile, "login_minimum_version") as app:
            app.find(CONNECTED, timeout=20)
            check(sensitive(app.find("Login", pyatspi.ROLE_PUSH_BUTTON)), "Login disabled at the same version")
        srv.configure(versione_minima="4.0.4")
        with App(profile, "login_minimum_version") as app:
            status = "AGGIORNAMENTO RICHIESTO!\n\nVersione attuale: 4.0.3\nVersione minima: 4.0.4"
            app.find(status, timeout=20)
            app.screenshot("update-required")
            check(not sensitive(app.find("Login", pyatspi.ROLE_PUSH_BUTTON)), "Login enabled on an old version")
    finally:
        srv.configure()
        profile.remove()


def test_password_change_rules():
    srv = server()
    card, old = "100014", server().password("100014")
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(profile, "password_change") as app:
            login(app, card, old)
            wait_home(app, "Francesca")
            app.click("Menu", pyatspi.ROLE_PUSH_BUTTON)
            app.click("Cambia Password", pyatspi.ROLE_PUSH_BUTTON)
            cases = [
                (old, "nuova-pass-1", "nuova-pass-2", "Errore, le password non corrispondono"),
                (old, "abc||defghi", "abc||defghi", "Errore, caratteri non accettati"),
                (old, "    ", "    ", "Errore, completa i campi"),
                (old, "corta12", "corta12", "Errore, minimo 8 caratteri"),
                ("sbagliata", "nuova-pass-1", "nuova-pass-1", "Errore, la vecchia password non è corretta"),
            ]
            for i, (vecchia, nuova, conferma, errore) in enumerate(cases):
                app.type_into("Vecchia password", vecchia, role=pyatspi.ROLE_PASSWORD_TEXT)
                app.type_into("Nuova password", nuova, role=pyatspi.ROLE_PASSWORD_TEXT)
                app.type_into("Conferma password", conferma, role=pyatspi.ROLE_PASSWORD_TEXT)
                app.click("Salva", pyatspi.ROLE_PUSH_BUTTON)
                app.find(errore)
                if i == 0:
                    app.screenshot("password-mismatch")
            app.type_into("Vecchia password", old, role=pyatspi.ROLE_PASSWORD_TEXT)
            app.type_into("Nuova password", "nuova-pass-1", role=pyatspi.ROLE_PASSWORD_TEXT)
            app.type_into("Conferma password", "nuova-pass-1", role=pyatspi.ROLE_PASSWORD_TEXT)
            app.click("Salva", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Password cambiata con successo!")
            app.screenshot("password-changed")
        client = ClubClient(srv)
        try:
            check(client.send("login_v2||%s||nuova-pass-1" % card) == "U_", "the new password does not log in")
        finally:
            client.close()
    finally:
        profile.remove()


def test_staff_button_and_administration_cards():
    srv = server()
    all_cards = ["Gestione Arcieri (Admin)", "Gestione Campi e Dati", "Gestione Gare", "Bacheca Societaria",
                 "Gestione Magazzino", "Gestione Allenamenti", "Gestione Contabilità"]
    cases = [
        ("100001", "Mario", "Pannello Amministratore", all_cards),
        ("100002", "Giulia", "Area Istruttore", ["Profili Atleti", "Gestione Allenamenti"]),
        ("100005", "Luca", "Area Gestione", ["Bacheca Societaria"]),
        ("100007", "Marco", "Area Contabilità", ["Gestione Contabilità"]),
    ]
    every = set(all_cards) | {"Profili Atleti", "Aggiungi / Rimuovi Atleta"}
    for card, name, label, cards in cases:
        profile = Profile({"termini_accettati": True}, server=srv)
        try:
            with App(profile, "staff_" + card) as app:
                login(app, card, srv.password(card))
                wait_home(app, name)
                # The button closes the page, below the fold.
                app.click(label, pyatspi.ROLE_PUSH_BUTTON, timeout=15, state=pyatspi.STATE_VISIBLE)
                app.find(cards[0], state=pyatspi.STATE_VISIBLE, timeout=15)
                app.screenshot("administration-home")
                for c in cards:
                    app.find(c, state=pyatspi.STATE_VISIBLE)
                for c in every - set(cards):
                    check(not shown(app, c, pyatspi.STATE_VISIBLE), "%s (%s) shows the card %s" % (card, label, c))
        finally:
            profile.remove()


def test_push_from_another_connection_updates_the_home_page():
    srv = server()
    card = "100011"
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(profile, "push_updates_home") as app:
            login(app, card, srv.password(card))
            wait_home(app, "Davide")
            check("Buon Compleanno!" not in names(app), "a birthday greeting before the change")
            app.screenshot("before")
            set_birthday_today(srv, card)
            app.find_containing("Buon Compleanno!", timeout=10)
            app.screenshot("after-push")
    finally:
        profile.remove()


def test_bulletin_push_updates_the_preview():
    srv = server()
    card = "100010"
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(profile, "bulletin_push") as app:
            login(app, card, srv.password(card))
            wait_home(app, "Elena")
            app.find("Bacheca Società")
            client = ClubClient(srv)
            try:
                check(client.send("login_v2||100005||%s" % srv.password("100005")) == "Gb_", "officer login")
                before = len(srv.requests())
                title = "Allenamento annullato %d" % int(time.time())
                check(client.send("aggiungi_messaggio_bacheca||%s||Piove.||[]" % title).isdigit(), "message")
                mine = {n for n, w in srv.requests()[before:] if w == "aggiungi_messaggio_bacheca"}

                def app_words():
                    return [w for n, w in srv.requests()[before:] if n not in mine]
                # The preview's texts sit inside one button, which the accessibility tree shows as a
                # leaf: the reload is seen in the server's log, the new title on the screenshot.
                wait_for("the home page to reload the messages",
                         lambda: "get_messaggi_bacheca" in app_words(), 10)
                time.sleep(0.5)
                app.screenshot("new-message")
                check(app_words() == ["get_messaggi_bacheca"], "requests after the push: %s" % app_words())
            finally:
                client.close()
    finally:
        profile.remove()


