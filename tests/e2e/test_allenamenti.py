"""A member's trainings from end to end: a new training shot on a face, its detail and the hub's
chart; an assigned training's feedback; and both still there after a restart."""

import datetime
import json
import time

import pyatspi

from harness import (
    App, back, check, ClubClient, find_where, Profile, scroll_down, shared_server, shot, showing, tap,
    TestFailure, text_of, wait_for, xdotool)


def server():
    return shared_server("127.0.0.14")


CONNECTED = "Connesso al server. Pronto per il login."
MARKER = "\n\nAllegat_ijd87:"
MEMBER = ("100013", "Luigi")        # shoots a new training
ATHLETE = ("100014", "Francesca")   # has the coach's assigned trainings


# -- reading the screen ---------------------------------------------------------------------------

def editable(acc):
    return acc.getState().contains(pyatspi.STATE_EDITABLE)


def names(app):
    found = pyatspi.findAllDescendants(app.window(), showing)
    return "\n".join(a.name or "" for a in found)


def need(app, name, role=None, timeout=10.0, state=pyatspi.STATE_SHOWING):
    """app.find, whose failure lists what the screen does show: the names a page must carry."""
    try:
        return app.find(name, role, timeout, state)
    except TestFailure:
        path, _ = app.screenshot("missing")
        raise TestFailure("'%s' is not on screen (%s); showing: %s"
                          % (name, path, sorted(set(names(app).split("\n")) - {""})))


# -- acting as a person ---------------------------------------------------------------------------

def tap_containing(app, part, timeout=10.0):
    """Taps the innermost showing accessible whose name holds this text (a row, a card)."""
    acc = find_where(app, "something named with '%s'" % part, lambda a: part in (a.name or ""), timeout)
    tap(acc)
    return acc


def choose(app, name, option):
    """Picks an option of a drop-down: through its selection when it is a combo box, else by
    opening it and tapping the option."""
    combo = app.find(name, pyatspi.ROLE_COMBO_BOX)
    items = pyatspi.findAllDescendants(combo, lambda a: a is not None and a.getRole() == pyatspi.ROLE_MENU_ITEM)
    labels = [i.name for i in items]
    if option in labels:
        combo.querySelection().selectChild(labels.index(option))
    else:
        tap(combo)
        tap(app.find(option))
    time.sleep(0.3)


def drop_arrow(canvas, fx, fy):
    """Drags an arrow onto the face and lets go so that it lands at (fx, fy) face radii: the sheet
    places the arrow 80 px above the finger, on a face of radius 0.4368 × the shorter side."""
    e = canvas.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    r = 0.455 * 0.96 * min(e.width, e.height)
    x = int(round(e.x + e.width / 2 + fx * r))
    y = int(round(e.y + e.height / 2 + 80 + fy * r))
    xdotool("mousemove", "--sync", x - 30, y - 30, "mousedown", 1)
    time.sleep(0.05)
    xdotool("mousemove", "--sync", x - 15, y - 15)
    time.sleep(0.05)
    xdotool("mousemove", "--sync", x, y)
    time.sleep(0.05)
    xdotool("mouseup", 1)
    time.sleep(0.2)


def login(app, card, password):
    app.find(CONNECTED, timeout=20)
    app.type_into("Tessera", card)
    app.type_into("Password", password)
    app.click("Login", pyatspi.ROLE_PUSH_BUTTON)


def open_hub(app, first_name):
    app.find(first_name, timeout=20)
    app.click("Allenamenti", pyatspi.ROLE_TOGGLE_BUTTON)
    need(app, "Hub Allenamenti")


# -- the server's side ----------------------------------------------------------------------------

def stored(srv, card):
    """The member's record and data stamp as the club server keeps them."""
    client = ClubClient(srv)
    try:
        check(client.send("login_v2||%s||%s" % (card, srv.password(card))) != "no", "login of " + card)
        return json.loads(client.send("get_all")), client.send("get_data")
    finally:
        client.close()


def cache_agrees(profile, srv, card):
    record, stamp = stored(srv, card)
    prefs = profile.preferences()
    cached = prefs.get("arciere_json")
    cached = json.loads(cached) if isinstance(cached, str) else cached
    check(cached is not None, "no archer record in the local cache")
    check(cached.get("vet") == record.get("vet"), "the cached trainings differ from the server's:\n%s\n%s"
          % (json.dumps(cached.get("vet"))[:600], json.dumps(record.get("vet"))[:600]))
    check(prefs.get("ultima_modifica") == stamp, "cached stamp %r, server's %r" % (prefs.get("ultima_modifica"), stamp))
    return record


def today(fmt):
    return datetime.date.today().strftime(fmt)


# -- the journey ----------------------------------------------------------------------------------

def test_new_training_on_the_reduced_face_then_chart_and_restart():
    srv = server()
    card, first_name = MEMBER
    profile = Profile({"termini_accettati": True}, server=srv)
    label = "Trofeo Pinocchio Invernale (Visuale Ridotta)"
    try:
        with App(profile, "allenamenti_new_training") as app:
            login(app, card, srv.password(card))
            open_hub(app, first_name)
            shot(app, "hub")

            app.click("Allenamenti Personali", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Allenamenti Personale")
            shot(app, "personal-list")
            app.click("Nuovo", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Nuovo Allenamento")
            choose(app, "Tipo di Gara", "Trofeo Pinocchio Invernale")
            for option in ("Score Classico", "Visuale Intera", "Visuale Ridotta"):
                app.find(option)
            shot(app, "new-training-sheet")
            tap(app.find("Visuale Ridotta"))

            need(app, "Dettaglio Allenamento")
            need(app, label)
            need(app, today("%d-%m-%Y"))
            need(app, "Nessuno score registrato. Premi aggiungi per iniziare.")
            shot(app, "detail-new")
            new = stored(srv, card)[0]["vet"][1][0]
            check(new["tipo"] == "Trofeo Pinocchio, V.80cmR." and new["tipo_gara_ufficiale"] ==
                  "Trofeo Pinocchio Invernale" and new["allenamento_privato"] is False and new["score"] == [],
                  "the new training as stored: %s" % new)

            app.click("Aggiungi", pyatspi.ROLE_PUSH_BUTTON)
            app.click("Inizia Score →", pyatspi.ROLE_PUSH_BUTTON)
            tap(app.find("Volée 1 bersaglio 1"))
            canvas = app.find("Bersaglio")
            time.sleep(0.5)
            # X, 9 and 8 on the 80 cm reduced face (rings 0.083, 0.167, 0.333, 0.5 of the radius).
            for fx, fy in ((0.0, 0.0), (0.25, 0.0), (0.0, -0.4)):
                drop_arrow(canvas, fx, fy)
            time.sleep(1.0)  # the sheet saves 300 ms after the last arrow
            shot(app, "three-arrows")
            back(app)
            need(app, "Totale: 27")
            shot(app, "score-table")
            link = stored(srv, card)[0]["vet"][1][0]["score"][0]
            check("/ScoreVisuale/ScoreVisuale80Ridotta.php" in link and link.endswith("&tot=27"),
                  "the stored link: " + link)

            back(app)
            need(app, "Dettaglio Allenamento")
            need(app, "Statistiche Sessione")
            need(app, "Media/Freccia: 9.00")
            shot(app, "detail-with-statistics")
            scroll_down(app)
            card1 = need(app, "Score 1")
            check(card1.description == "Punteggio: 27", "the score card reads: " + card1.description)
            need(app, "Tot: 27")
            shot(app, "detail-with-score")

            back(app)
            need(app, "Allenamenti Personale")
            back(app)
            need(app, "Hub Allenamenti")
            choose(app, "Tipo", "Trofeo Pinocchio")
            point = "%s: 27" % today("%d/%m")
            find_where(app, "the chart's point " + point, lambda a: point in (a.description or ""))
            scroll_down(app, 4)
            shot(app, "hub-chart")
        cache_agrees(profile, srv, card)

        with App(profile, "allenamenti_new_training") as app:
            app.step = 20
            login(app, card, srv.password(card))
            open_hub(app, first_name)
            choose(app, "Tipo", "Trofeo Pinocchio")
            find_where(app, "the chart's point " + point, lambda a: point in (a.description or ""))
            app.click("Allenamenti Personali", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Allenamenti Personale")
            tap_containing(app, label)
            need(app, "Dettaglio Allenamento")
            need(app, "Statistiche Sessione")
            scroll_down(app)
            need(app, "Tot: 27")
            need(app, "Score 1")
            shot(app, "after-restart")
        cache_agrees(profile, srv, card)
    finally:
        profile.remove()


def test_assigned_training_feedback_keeps_the_sheets():
    srv = server()
    card, first_name = ATHLETE
    before = stored(srv, card)[0]["vet"][2][0]
    check(MARKER in before["cose_da_fare"], "the demo's assigned training has no sheets: %s" % before)
    instructions = before["cose_da_fare"].split(MARKER)[0]
    feedback = "Fatte tutte le volée, respirazione più regolare verso la fine."
    # Dark theme: the second member sees the pages in the other palette.
    profile = Profile({"termini_accettati": True, "tema_selezionato": "dark"}, server=srv)
    try:
        with App(profile, "allenamenti_assigned") as app:
            login(app, card, srv.password(card))
            open_hub(app, first_name)
            app.click("Allenamenti Assegnati", pyatspi.ROLE_PUSH_BUTTON)
            find_where(app, "the assigned list", lambda a: a.name == "Allenamenti Assegnati" and
                       a.getRole() != pyatspi.ROLE_PUSH_BUTTON)
            shot(app, "assigned-list")
            tap_containing(app, before["data"])

            need(app, "Dettaglio Allenamento")
            todo = need(app, "Cose da fare", pyatspi.ROLE_TEXT)
            check(text_of(todo) == instructions, "'Cose da fare' shows %r" % text_of(todo))
            check(not editable(todo), "an assigned training's 'Cose da fare' is editable")
            app.find_containing("Postura e allineamento")
            app.find_containing("Respirazione e tempi di mira")
            check("Allenamento Visibile" not in names(app), "the visibility switch on an assigned training")
            shot(app, "assigned-detail")

            # A person cannot type into the read-only field; the feedback takes the text.
            try:
                todo.queryEditableText().setTextContents("cambiato")
            except NotImplementedError:
                pass
            box = need(app, "Feedback per l'istruttore", pyatspi.ROLE_TEXT)
            check(editable(box), "the feedback field is read-only")
            box.queryEditableText().setTextContents(feedback)
            time.sleep(0.3)
            shot(app, "feedback-typed")
            back(app)
            find_where(app, "the assigned list", lambda a: a.name == "Allenamenti Assegnati" and
                       a.getRole() != pyatspi.ROLE_PUSH_BUTTON)

            def saved():
                t = stored(srv, card)[0]["vet"][2][0]
                return t if t["descrizione"] == feedback else None
            after = wait_for("the feedback on the server", saved, 10, 0.5)
            check(after["cose_da_fare"] == before["cose_da_fare"],
                  "saving changed 'cose_da_fare': %r" % after["cose_da_fare"])
        cache_agrees(profile, srv, card)

        with App(profile, "allenamenti_assigned") as app:
            app.step = 20
            login(app, card, srv.password(card))
            open_hub(app, first_name)
            app.click("Allenamenti Assegnati", pyatspi.ROLE_PUSH_BUTTON)
            tap_containing(app, before["data"])
            box = need(app, "Feedback per l'istruttore", pyatspi.ROLE_TEXT)
            check(text_of(box) == feedback, "after the restart the feedback reads %r" % text_of(box))
            check(text_of(need(app, "Cose da fare", pyatspi.ROLE_TEXT)) == instructions, "after the restart 'Cose da fare' changed")
            app.find_containing("Postura e allineamento")
            shot(app, "after-restart")
        record = cache_agrees(profile, srv, card)
        check(record["vet"][2][0]["cose_da_fare"] == before["cose_da_fare"], "the sheets were lost at restart")
    finally:
        profile.remove()

