"""Competitions from end to end: the member's list under month headers with the past manual record
cleaned away (also on the server), a three-turn detail, a registration and a cancellation that reach
the club with their notice, the national calendar scrolled to this month and a registration with
notes from it, the registrations page with a struck row; then the competitions officer adds a
competition, confirms the member's registration while the member's detail shows it by push,
acknowledges the cancellation and deletes the competition."""

import json
import time

import pyatspi

from harness import (  # noqa: E402
    all_where, App, back, check, ClubClient, find_where, Profile, shared_server, shot, tap, wait_for)


def server():
    return shared_server("127.0.0.2")


CONNECTED = "Connesso al server. Pronto per il login."
MEMBER = ("100013", "Luigi")
OFFICER = ("100003", "Paolo")
THREE_TURNS = "026007"


def login(app, card, password):
    app.find(CONNECTED, timeout=20)
    app.type_into("Tessera", card)
    app.type_into("Password", password)
    app.click("Login", pyatspi.ROLE_PUSH_BUTTON)


def competitions(srv, card):
    client = ClubClient(srv)
    try:
        check(client.send("login_v2||%s||%s" % (card, srv.password(card))) != "no", "login of " + card)
        return json.loads(client.send("get_all"))["vet"][0]
    finally:
        client.close()


def record(srv, card, code):
    for g in competitions(srv, card):
        if g.get("codice") == code:
            return g
    return None


def count(srv, word):
    return sum(1 for _, w in srv.requests() if w == word)


def named(app, prefix, role=None, timeout=10.0):
    return find_where(app, "'%s…'" % prefix,
                      lambda a: (a.name or "").startswith(prefix) and (role is None or a.getRole() == role),
                      timeout)


def choose(app, combo_name, item):
    """A drop-down opened, and one of its items picked."""
    tap(app.find(combo_name, state=pyatspi.STATE_VISIBLE))
    time.sleep(0.5)
    tap(find_where(app, "the item " + item, lambda a: a.name == item and a.getRole() == pyatspi.ROLE_MENU_ITEM))


def test_member_registers_and_officer_confirms():
    srv = server()
    card, name = MEMBER
    member = Profile({"termini_accettati": True}, server=srv)
    officer = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(member, "gare_socio") as app:
            login(app, card, srv.password(card))
            app.find(name, timeout=20)
            app.click("Gare", timeout=15)
            app.find("Iscritti", pyatspi.ROLE_PUSH_BUTTON)
            named(app, "Como (CO)", pyatspi.ROLE_PUSH_BUTTON)
            check(not all_where(app, lambda a: (a.name or "").startswith("Brescia (BS)")),
                  "the past manual record is still listed")
            check(not all_where(app, lambda a: (a.name or "").startswith("Pavia (PV)")),
                  "the cancelled single-turn manual record is listed")
            wait_for("the clean-up on the server", lambda: record(srv, card, "026004") is None, 10, 0.3)
            shot(app, "gare")

            # The three-turn competition, reached and opened by keyboard: only the cards near the view
            # exist, and Tab still walks them.
            como = named(app, "Como (CO)", pyatspi.ROLE_PUSH_BUTTON).name
            app.tab_to(como)
            app.press("Return")
            app.find("Dettaglio Gara")
            named(app, "Turno 1 - Iscritto")
            turn2 = named(app, "Turno 2,", pyatspi.ROLE_PUSH_BUTTON)
            named(app, "Turno 3 - Disiscritto")
            shot(app, "dettaglio-tre-turni")
            notices = count(srv, "notifi")
            tap(turn2)
            app.find("Iscrizione Turno 2")
            shot(app, "foglio-iscrizione")
            app.click("Conferma Iscrizione", pyatspi.ROLE_PUSH_BUTTON)
            named(app, "Turno 2 - Iscritto")
            entry = wait_for("the registration on the server",
                             lambda: (record(srv, card, THREE_TURNS) or {}).get("partecipi", ["", ""])[1] or None, 10,
                             0.3)
            check(entry.endswith(", Stato:⏳"), "turn 2 is stored as " + entry)
            wait_for("the notice", lambda: count(srv, "notifi") == notices + 1, 10, 0.3)

            tap(app.find("Disiscriviti Turno 1 - Iscritto", pyatspi.ROLE_PUSH_BUTTON))
            named(app, "Turno 1 - Disiscritto")
            wait_for("the cancellation on the server",
                     lambda: record(srv, card, THREE_TURNS)["partecipi"][0].startswith("d:"), 10, 0.3)
            check(record(srv, card, THREE_TURNS)["stato_disiscrizione"][0] == "⏳", "the cancellation state")
            back(app)

            # The national calendar, scrolled to this month, and a registration with notes.
            app.click("Cerca Gare", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Gare d'Italia")
            shot(app, "gare-italia")
            app.tab_to("Lombardia")
            app.press("Return")
            app.find("Gare Lombardia")
            target = named(app, "Monza (MB)", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
            time.sleep(1.0)
            check(target.getState().contains(pyatspi.STATE_SHOWING), "this month's competition is not in view")
            shot(app, "calendario-lombardia")
            tap(target)
            app.find("Dettaglio Gara")
            tap(named(app, "Iscriviti", pyatspi.ROLE_PUSH_BUTTON))
            app.type_into("Inserisci il turno o note se necessario:", "turno || mattina", role=pyatspi.ROLE_TEXT)
            app.click("Conferma Iscrizione", pyatspi.ROLE_PUSH_BUTTON)
            named(app, "Iscritto")
            stored = wait_for("the new record", lambda: record(srv, card, "026005"), 10, 0.3)
            check(", Note: turno   mattina, Stato:⏳" in stored["partecipi"][0], "stored " + stored["partecipi"][0])
            back(app)
            back(app)
            back(app)
            named(app, "Monza (MB)", pyatspi.ROLE_PUSH_BUTTON)

            # Who is registered: the cancelled row is struck through.
            app.click("Iscritti", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Iscritti alle Gare")
            named(app, "Bruno Luigi (disiscritto)", timeout=15)
            shot(app, "iscritti")
            back(app)

            # The officer, while the member's detail stays open.
            tap(named(app, "Como (CO)", pyatspi.ROLE_PUSH_BUTTON))
            named(app, "Turno 2 - Iscritto")
            ocard, oname = OFFICER
            with App(officer, "gare_gestore") as staff:
                login(staff, ocard, srv.password(ocard))
                staff.find(oname, timeout=20)
                staff.click("Area Gestione", pyatspi.ROLE_PUSH_BUTTON, timeout=15, state=pyatspi.STATE_VISIBLE)
                staff.click("Gestione Gare", pyatspi.ROLE_PUSH_BUTTON, state=pyatspi.STATE_VISIBLE)
                staff.click("Aggiungi Gara", pyatspi.ROLE_PUSH_BUTTON)
                staff.type_into("Codice FITARCO della gara", "026006")
                staff.click("Più turni", pyatspi.ROLE_PUSH_BUTTON)
                staff.click("Più turni", pyatspi.ROLE_PUSH_BUTTON)
                staff.find("Numero Turni: 3")
                shot(staff, "aggiungi-gara")
                staff.click("Aggiungi", pyatspi.ROLE_PUSH_BUTTON)
                staff.find("Gara aggiunta con successo!", timeout=15)
                check(record(srv, card, "026006")["turni"] == 3, "the new competition has 3 turns")

                staff.click("Conferma Iscrizioni", pyatspi.ROLE_PUSH_BUTTON)
                tap(named(staff, "Gara " + THREE_TURNS, timeout=15))
                choose(staff, "Stato iscrizione Bruno Luigi turno 2", "🟢 Confermato")
                wait_for("the confirmation on the server",
                         lambda: record(srv, card, THREE_TURNS)["partecipi"][1].endswith("Stato:🟢"), 10, 0.3)
                named(app, "Turno 2 - Iscritto, Arco", timeout=10)
                check(all_where(app, lambda a: (a.name or "").startswith("Turno 2 - Iscritto")
                                and (a.name or "").endswith("Stato:🟢")), "the member's detail shows 🟢 by push")
                shot(app, "dettaglio-confermato")

                # The card stays open across the reload.
                choose(staff, "Stato disiscrizione Bruno Luigi turno 1", "🟢 Confermato")
                wait_for("the acknowledged cancellation",
                         lambda: record(srv, card, THREE_TURNS)["stato_disiscrizione"][0] == "🟢", 10, 0.3)
                shot(staff, "conferma-iscrizioni")
                back(staff)

                staff.click("Elimina Gara", pyatspi.ROLE_PUSH_BUTTON)
                tap(named(staff, "Elimina Firenze (FI) 026006", pyatspi.ROLE_PUSH_BUTTON, timeout=15))
                staff.click("Elimina", pyatspi.ROLE_PUSH_BUTTON)
                staff.find("Gara eliminata", timeout=15)
                check(record(srv, card, "026006") is None, "the deleted competition is still in the member's list")
    finally:
        member.remove()
        officer.remove()
