"""The training hub, the personal list, a new training and its deletion, through the accessibility tree
against the reference club server."""

import atexit
import datetime
import json

import pyatspi

from harness import App, ClubClient, ClubServer, Profile, check, wait_for

_server = None


def server():
    global _server
    if _server is None:
        _server = ClubServer("127.0.0.16")
        atexit.register(_server.stop)
    _server.configure()
    return _server


def personal_trainings(srv, card):
    """Position 1 of the member's score-record list as the server keeps it."""
    client = ClubClient(srv)
    try:
        check(client.send("login_v2||%s||%s" % (card, srv.password(card))) != "no", "second login")
        return json.loads(client.send("get_all"))["vet"][1]
    finally:
        client.close()


def showing_buttons(app):
    found = pyatspi.findAllDescendants(
        app.window(), lambda acc: acc is not None and acc.getRole() == pyatspi.ROLE_PUSH_BUTTON
        and acc.getState().contains(pyatspi.STATE_SHOWING))
    return [acc.name or "" for acc in found]


def go_back(app):
    for name in ("Indietro", "Back"):
        if name in showing_buttons(app):
            return app.click(name, pyatspi.ROLE_PUSH_BUTTON)
    raise AssertionError("no back button on screen: %s" % showing_buttons(app))


def test_hub_personal_list_new_training_and_delete():
    srv = server()
    card = "100003"  # trainings of his own and no coach note
    today = datetime.date.today().strftime("%d-%m-%Y")
    before = personal_trainings(srv, card)
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(profile, "allenamenti_hub") as app:
            app.find("Connesso al server. Pronto per il login.", timeout=20)
            app.type_into("Tessera", card)
            app.type_into("Password", srv.password(card))
            app.click("Login", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Strumenti", timeout=20)

            app.click("Allenamenti", pyatspi.ROLE_TOGGLE_BUTTON)
            app.find("Hub Allenamenti")
            app.find("Nessuna nota presente.", state=pyatspi.STATE_VISIBLE)  # under the chart
            app.screenshot("hub")

            app.click("Allenamenti Personali", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Allenamenti Personale")
            # Each stored training has a row named by its date and type label, newest first.
            rows = [n for n in showing_buttons(app) if n.endswith(" 18 m")]
            expected = sorted((t["data"] for t in before),
                              key=lambda d: datetime.datetime.strptime(d, "%d-%m-%Y"), reverse=True)
            check([r[:-5] for r in rows] == expected, "rows %s, stored %s" % (rows, expected))
            app.screenshot("list")

            app.click("Nuovo", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Nuovo Allenamento")
            app.find("Tipo di Gara")
            app.screenshot("sheet")
            app.click("Visuale Intera", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Dettaglio Allenamento")
            stored = wait_for("the new training on the server",
                              lambda: (lambda v: v if len(v) == len(before) + 1 else None)(
                                  personal_trainings(srv, card)), 10, 0.5)
            check(stored[0]["tipo"] == "Indoor, V.40cm" and stored[0]["data"] == today,
                  "new training stored as %s" % stored[0])
            app.screenshot("detail")

            go_back(app)
            app.find(today + " 18 m (Visuale Intera)", pyatspi.ROLE_PUSH_BUTTON)
            app.click("Opzioni allenamento " + today, pyatspi.ROLE_PUSH_BUTTON)
            app.click("Elimina", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Sei sicuro di voler eliminare l'allenamento del %s?" % today)
            app.screenshot("delete")
            app.click("Elimina", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Allenamento eliminato.")
            wait_for("the training gone from the server",
                     lambda: personal_trainings(srv, card) == before, 10, 0.5)
            app.screenshot("deleted")
    finally:
        profile.remove()
