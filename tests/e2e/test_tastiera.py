"""The program by keyboard alone: every action is a key press (xdotool); the accessibility tree only
watches where the focus is and what the controls are called. Login through the terms dialog, the
drawer, a bow's confirm dialog, a table sheet typed in and a face scored with the arrow keys, both
saved to the club server."""

import base64
import datetime
import json
import math
import time
import urllib.parse

import pyatspi

from harness import App, check, ClubClient, Profile, shared_server, TestFailure, wait_for


def server():
    return shared_server("127.0.0.19")


CONNECTED = "Connesso al server. Pronto per il login."
MEMBER = ("100013", "Luigi")


def today():
    return datetime.date.today().strftime("%d-%m-%Y")


def session(srv, card):
    client = ClubClient(srv)
    check(client.send("login_v2||%s||%s" % (card, srv.password(card))) != "no", "login of " + card)
    return client


def prepare_training(srv, card):
    """Today's training with an empty indoor table and an empty one-target face, first in the list."""
    site = srv.site
    query = "nome=Bruno%20Luigi&tessera=" + card + "&giorno=" + today()
    training = {"data": today(), "cose_da_fare": "", "descrizione": "", "tipo": "Indoor",
                "tipo_gara_ufficiale": "18 m", "allenamento_privato": True,
                "score": [site + "/score18.php?" + query,
                          site + "/ScoreVisuale/ScoreVisuale40.php?" + query + "#frecce=3&bersagli=1"]}
    client = session(srv, card)
    try:
        record = json.loads(client.send("get_all"))
        vet = record["vet"]
        vet[1] = [training] + vet[1]
        client.send("set_vet||" + json.dumps(vet))
    finally:
        client.close()


def stored_scores(srv, card):
    client = session(srv, card)
    try:
        return json.loads(client.send("get_all"))["vet"][1][0]["score"]
    finally:
        client.close()


def params(link):
    """The link's parameters as written (the table's base64 is not percent-encoded: no decoding)."""
    part = link.split("#", 1)[1] if "#" in link else link.split("?", 1)[1]
    return dict(kv.split("=", 1) for kv in part.split("&") if "=" in kv)


def value_on_10_ring_face(x, y):
    """The scoring rule of the 10-ring face: distance from the centre less the arrow's radius."""
    d = max(0.0, math.hypot(x, y) - 0.035)
    if d > 1.0:
        return "M"
    for limit, value in zip((0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0),
                            ("X", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1")):
        if d <= limit:
            return value
    return "M"


def points(value):
    return 10 if value == "X" else 0 if value == "M" else int(value)


def test_keyboard_only_journey():
    srv = server()
    card, first_name = MEMBER
    prepare_training(srv, card)
    profile = Profile({}, server=srv)   # terms not accepted yet: the login asks
    try:
        with App(profile, "tastiera") as app:
            app.find(CONNECTED, timeout=20)
            # At start the focus is on the first field.
            app.keyboard()
            app.wait_focus("Tessera")
            app.type_text(card)
            app.press("Tab")
            app.wait_focus("Password")
            app.type_text(srv.password(card))
            app.press("Return")

            # The terms dialog holds the keyboard: five Tabs stay inside, nothing behind changes.
            dialog = wait_for("the terms dialog", app.focus_overlay, 10)
            check(dialog.name == "Informativa e Termini", "the dialog is named %r" % dialog.name)
            app.wait_focus("Accetto la Privacy Policy")
            tessera = app.find("Tessera", pyatspi.ROLE_TEXT, state=pyatspi.STATE_VISIBLE)
            for i in range(5):
                app.press("Tab")
                time.sleep(0.1)
                check(app.focus_overlay() is not None, "Tab %d left the terms dialog for %r"
                      % (i + 1, app.focused_name()))
            text = tessera.queryText()
            check(text.getText(0, text.characterCount) == card, "the card field behind the dialog changed")
            dialogs = pyatspi.findAllDescendants(app.window(), lambda a: a is not None and
                                                 a.getRole() == pyatspi.ROLE_DIALOG)
            check(len(dialogs) == 1, "%d terms dialogs" % len(dialogs))
            login = app.find("Login", pyatspi.ROLE_PUSH_BUTTON, state=pyatspi.STATE_VISIBLE)
            check(not login.getState().contains(pyatspi.STATE_SENSITIVE), "Login behind the dialog takes presses")
            app.screenshot("terms-dialog")
            # Check both boxes and accept, from the first control.
            while app.focused_name() != "Accetto la Privacy Policy":
                app.press("Tab")
            box = app.focused()
            if not box.getState().contains(pyatspi.STATE_CHECKED):
                app.press("space")
            app.tab_to("Accetto i Termini di Utilizzo")
            box = app.focused()
            if not box.getState().contains(pyatspi.STATE_CHECKED):
                app.press("space")
            app.tab_to("OK")
            app.press("Return")
            app.find(first_name, timeout=20)

            # The drawer: Menu opens it on its first item; Escape gives the focus back to Menu.
            app.tab_to("Menu")
            app.press("Return")
            app.wait_focus("Cambia Password")
            time.sleep(0.4)
            app.screenshot("drawer")
            app.press("Tab", "Tab", "Tab")
            time.sleep(0.2)
            drawer_item = app.focused()
            check(drawer_item is not None and app.focused_name() != "Menu", "Tab left the drawer")
            app.press("Escape")
            app.wait_focus("Menu")

            # The bows page: a confirm dialog opened from a card's menu, Escape back to that menu.
            app.tab_to("Archi")
            app.press("space")
            bow_menu = "Opzioni arco Hoyt Formula Xi"
            app.tab_to(bow_menu)
            check(app.find("Visualizza / Modifica Hoyt Formula Xi", state=pyatspi.STATE_VISIBLE) is not None,
                  "the card's second button is not named after its bow")
            app.press("Return")
            app.tab_to("Elimina", limit=6)
            app.press("Return")
            dialog = wait_for("the delete dialog", app.focus_overlay, 10)
            check(dialog.name == "Elimina Arco", "the dialog is named %r" % dialog.name)
            app.screenshot("delete-dialog")
            app.press("Escape")
            app.wait_focus(bow_menu)

            # The training: the trainings tab, the personal list, today's training.
            app.tab_to("Allenamenti")
            app.press("space")
            app.tab_to("Allenamenti Personali")
            app.press("Return")
            row = today() + " "
            for _ in range(40):
                app.press("Tab")
                time.sleep(0.1)
                if (app.focused_name() or "").startswith(row):
                    break
            else:
                raise TestFailure("Tab never reached today's training")
            app.press("Return")
            app.find("Dettaglio Allenamento", timeout=10)

            # The table sheet, typed in: 9 9 m BackSpace X (no X on an indoor sheet).
            app.tab_to("Score 1")
            app.press("Return")
            app.find("Gestione Score", timeout=10)
            app.tab_to("Volée 1, freccia 1")
            for k in ("9", "9", "m", "BackSpace", "X"):
                app.press(k)
                time.sleep(0.15)
            app.find("Freccia 3 di 30")
            app.wait_focus("Volée 1, freccia 3")
            app.find("Volée 1, freccia 1: 9", state=pyatspi.STATE_VISIBLE)
            app.find("Volée 1, freccia 2: 9", state=pyatspi.STATE_VISIBLE)
            app.screenshot("table-typed")
            app.press("Escape")
            app.find("Dettaglio Allenamento", timeout=10)

            def table_saved():
                p = params(stored_scores(srv, card)[0])
                return p if p.get("tot") == "18" else None
            p = wait_for("the typed sheet on the server", table_saved, 10, 0.5)
            cells = json.loads(base64.b64decode(p["data"]).decode("utf-8"))
            check(cells[:3] == ["9", "9", ""] and all(c == "" for c in cells[3:]), "stored cells %s" % cells[:6])

            # The face, scored with the arrow keys: centre, 0.2 right, then 0.315 down (Shift: fine).
            app.tab_to("Score 2")
            app.press("Return")
            app.find("Volée 1 bersaglio 1", timeout=10)
            app.tab_to("Volée 1 bersaglio 1")
            app.press("Return")
            face = app.tab_to("Bersaglio")
            check("Volée 1, bersaglio 1: nessuna freccia. Mirino: X" == face.description,
                  "the face reads %r" % face.description)
            app.press("Return")
            app.press(*["Right"] * 4)
            app.press("Return")
            app.press(*["Down"] * 6, *["shift+Down"] * 3)
            time.sleep(0.3)
            app.wait_focus("Bersaglio")
            app.screenshot("face-crosshair")
            app.press("Return")
            time.sleep(0.5)
            face = app.wait_focus("Bersaglio")
            positions = [(0.0, 0.0), (0.2, 0.0), (0.2, 0.315)]
            values = [value_on_10_ring_face(x, y) for x, y in positions]
            check(face.description.startswith("Volée 1, bersaglio 1: " + ", ".join(values) + "."),
                  "the face reads %r, the rules give %s" % (face.description, values))

            def face_saved():
                link = stored_scores(srv, card)[1]
                return params(link) if "d" in params(link) else None
            p = wait_for("the face on the server", face_saved, 10, 0.5)
            ends = json.loads(base64.b64decode(urllib.parse.unquote(p["d"])).decode("utf-8"))
            check(ends == [[[[1, 0, 0], [2, 200, 0], [3, 200, 315]]]], "stored arrows %s" % ends)
            check(p["tot"] == str(sum(points(v) for v in values)), "stored total %s for %s" % (p["tot"], values))
    finally:
        profile.remove()
