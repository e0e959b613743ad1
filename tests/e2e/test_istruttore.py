"""The coach's side from end to end: a technical sheet with pictures, a training assigned to an
athlete with a sheet, the note about him; then the athlete reads the training, its sheet (the
second time from the picture cache) and the note; and the coach's views of a shared training and
of the athletes' profiles."""

import datetime
import json
import re
import os
import tempfile
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402
import pyatspi  # noqa: E402

from harness import (  # noqa: E402
    all_where, App, back, check, ClubClient, find_where, file_dialog, Profile, scroll_down, shared_server, shot,
    tap, TestFailure, wait_for, xdotool)

COACH = "100002"
ATHLETE = "100014"
CONNECTED = "Connesso al server. Pronto per il login."


def server():
    return shared_server("127.0.0.5")


def names(app):
    return sorted({a.name for a in all_where(app, lambda a: a.name)})


def need(app, name, role=None, timeout=10.0, state=pyatspi.STATE_SHOWING):
    try:
        return app.find(name, role, timeout, state)
    except TestFailure:
        path, _ = app.screenshot("missing")
        raise TestFailure("'%s' is not on screen (%s); showing: %s" % (name, path, names(app)))


def login(app, card, password):
    app.find(CONNECTED, timeout=20)
    app.type_into("Tessera", card)
    app.type_into("Password", password)
    app.click("Login", pyatspi.ROLE_PUSH_BUTTON)


def as_coach(srv, word, *fields):
    client = ClubClient(srv)
    try:
        check(client.send("login_v2||%s||%s" % (COACH, srv.password(COACH))) != "no", "coach login")
        return client.send("||".join((word,) + fields))
    finally:
        client.close()


def words_since(srv, start):
    return [w for _, w in srv.requests()[start:]]


def pictures():
    d = tempfile.mkdtemp(prefix="tirella-e2e-schede-")
    out = {}
    for name, colour, kind in (("postura.jpg", 0x1E88E5FF, "jpeg"), ("arco.png", 0xFFA000FF, "png")):
        pb = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 1600, 1200)
        pb.fill(colour)
        out[name] = os.path.join(d, name)
        pb.savev(out[name], kind, [], [])
    out["foto.heic"] = os.path.join(d, "foto.heic")
    with open(out["foto.heic"], "wb") as f:
        f.write(b"\0\0\0\x18ftypheic")
    return out


def press_escape(app):
    app.press("Escape")
    time.sleep(0.8)


def test_coach_sheet_assignment_note_and_athlete_view():
    srv = server()
    files = pictures()
    today = datetime.date.today().strftime("%d-%m-%Y")
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(profile, "istruttore") as app:
            login(app, COACH, srv.password(COACH))
            tap(need(app, "Area Istruttore", timeout=25, state=pyatspi.STATE_VISIBLE))

            # A new sheet with a JPG and a PNG; a HEIC is refused by name.
            app.click("Allegati Allenamenti", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Postura e allineamento", pyatspi.ROLE_PUSH_BUTTON)
            shot(app, "libreria")
            app.click("Nuovo Allegato", pyatspi.ROLE_PUSH_BUTTON)
            app.type_into("Titolo", "Scheda di prova", role=pyatspi.ROLE_TEXT)
            for name in ("postura.jpg", "arco.png", "foto.heic"):
                app.click("Aggiungi Foto", pyatspi.ROLE_PUSH_BUTTON)
                file_dialog(app, files[name])
                if name == "foto.heic":
                    need(app, "Formato non supportato (heic). Usa JPG o PNG.", timeout=15)
                else:
                    need(app, "Immagine %d" % (2 if name == "arco.png" else 1), timeout=20)
            shot(app, "nuovo-allegato")
            press_escape(app)
            need(app, "Scheda di prova", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
            sheets = json.loads(as_coach(srv, "get_allegati_allenamenti_propri"))
            sheet = [s for s in sheets if s["titolo"] == "Scheda di prova"][-1]
            check(len(json.loads(as_coach(srv, "get_dati_allegato_allenamento", str(sheet["id"])))["immagini"]) == 2,
                  "two pictures stored")

            # Reopened, one removed; reopened again it has one.
            app.click("Scheda di prova", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Rimuovi immagine 2", timeout=15)
            app.click("Rimuovi immagine 1", pyatspi.ROLE_PUSH_BUTTON)
            time.sleep(0.5)
            press_escape(app)
            need(app, "Scheda di prova", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
            app.click("Scheda di prova", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Immagine 1", timeout=15)
            time.sleep(0.5)
            check(not all_where(app, lambda a: a.name == "Immagine 2"), "one picture after the removal")
            shot(app, "allegato-riaperto")
            press_escape(app)
            need(app, "Scheda di prova", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
            back(app)

            # The athlete by part of his surname, his hub, a new assigned training with the sheet.
            app.click("Gestione Allenamenti", pyatspi.ROLE_PUSH_BUTTON)
            app.type_into("Cerca atleta...", "cont", role=pyatspi.ROLE_TEXT)
            app.click("Conti Francesca", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Rendimento Atleta:")
            need(app, "Lista Allenamenti Assegnati:", state=pyatspi.STATE_VISIBLE)
            def header_years():
                return {a.name.split()[-1] for a in pyatspi.findAllDescendants(
                    app.window(), lambda a: a is not None and a.getState().contains(pyatspi.STATE_VISIBLE)
                    and a.getRole() == pyatspi.ROLE_LABEL and len((a.name or "").split()) == 2
                    and (a.name or "").split()[-1].isdigit())}
            shot(app, "hub")
            # Only the rows in view exist: the older year's header appears once the list is scrolled.
            years = header_years()
            scroll_down(app, 40)
            time.sleep(0.8)
            years |= header_years()
            check(len(years) >= 2, "month headers of two years: %s" % years)
            for _ in range(40):
                xdotool("click", 4)  # back to the top
            time.sleep(0.5)
            app.click("Assegna", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Allega Schede Tecniche:", timeout=15)
            gara = need(app, "Tipo di Gara Fitarco", pyatspi.ROLE_COMBO_BOX)
            gara.querySelection().selectChild(11)  # "Clout"
            time.sleep(0.4)
            visuale = need(app, "Visuale / Inserimento Punti", pyatspi.ROLE_COMBO_BOX)
            visuale.querySelection().selectChild(1)  # "Visuale 122cm"
            time.sleep(0.4)
            tap(need(app, "Postura e allineamento", pyatspi.ROLE_TOGGLE_BUTTON, state=pyatspi.STATE_VISIBLE))
            shot(app, "assegna")
            app.click("Assegna", pyatspi.ROLE_PUSH_BUTTON)
            row = need(app, today + " Clout (V.122cm)", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
            stored = json.loads(as_coach(srv, "get_allenamenti", ATHLETE))
            new = [t for t in stored if t["data"] == today and t.get("tipo_gara_ufficiale") == "Clout"][-1]
            check(new["tipo"] == "Targa, V.122cm" and "Allegat_ijd87:" in new["cose_da_fare"],
                  "assigned record %s" % new)

            # "Salva Modifiche" keeps the sheet.
            tap(row)
            need(app, "Tipo: Clout (V.122cm)")
            app.click("Salva Modifiche", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Modifiche salvate!", timeout=10)
            stored = json.loads(as_coach(srv, "get_allenamenti", ATHLETE))
            check(any("Allegat_ijd87:" in t["cose_da_fare"] for t in stored if t["data"] == today),
                  "the sheet kept after saving")
            back(app)

            # The athlete's shared personal trainings: a detail with its total, its score read-only.
            app.click("Vedi Allenamenti Personali (Condivisi)", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Condivisi da Conti Francesca", timeout=15)
            time.sleep(0.8)  # the page's slide-in ends before a card is tapped
            shared = find_where(app, "a shared training", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                and re.fullmatch(r"\d\d-\d\d-\d{4}", a.name or ""), timeout=15)
            tap(shared)
            need(app, "Score Registrati", timeout=15)
            total = app.find_containing("Tot: ").name
            shot(app, "condiviso")
            start = len(srv.requests())
            app.click("Score 1", pyatspi.ROLE_PUSH_BUTTON)
            time.sleep(2)
            shot(app, "condiviso-score")
            for key in ("Tab", "9", "8"):
                app.press(key)
                time.sleep(0.2)
            back(app)
            need(app, "Score Registrati", timeout=15)
            check(app.find_containing("Tot: ").name == total, "the shared score changed")
            check("set_vet" not in " ".join(words_since(srv, start)), "the coach wrote into the athlete's record: %s"
                  % words_since(srv, start))
            back(app)
            back(app)
            need(app, "Note sull'atleta", pyatspi.ROLE_PUSH_BUTTON, timeout=15)

            # The note: bold, a bullet and an accented letter.
            app.click("Note sull'atleta", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Salva ed Esci", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
            editor = need(app, "Scrivi qui i tuoi appunti...", pyatspi.ROLE_TEXT)
            editor.queryEditableText().setTextContents("")
            app.click("Grassetto", pyatspi.ROLE_PUSH_BUTTON)
            editor.queryEditableText().insertText(2, "Bravo", len("Bravo"))
            editor.queryText().setCaretOffset(editor.queryText().characterCount)
            app.click("Punto Elenco", pyatspi.ROLE_PUSH_BUTTON)
            text = editor.queryText()
            editor.queryEditableText().insertText(text.characterCount, "più calma è ok", len("più calma è ok".encode("utf-8")))
            shot(app, "nota")
            app.click("Salva ed Esci", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Nota salvata!", timeout=10)
            import base64
            note = base64.b64decode(as_coach(srv, "get_note_dell_istruttore", ATHLETE)).decode("utf-8")
            check(note.startswith("**Bravo**") and "- più calma è ok" in note, "stored note %r" % note)

            back(app)
            back(app)
            app.click("Profili Atleti", pyatspi.ROLE_PUSH_BUTTON)
            app.type_into("Cerca atleta...", ATHLETE, role=pyatspi.ROLE_TEXT)
            app.click("Conti Francesca", pyatspi.ROLE_PUSH_BUTTON)
            time.sleep(1)
            shot(app, "profilo")
    finally:
        profile.remove()

    # The athlete sees the training, its sheet and the note; the sheet's pictures come once.
    athlete = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(athlete, "istruttore_atleta") as app:
            login(app, ATHLETE, srv.password(ATHLETE))
            app.click("Allenamenti", pyatspi.ROLE_TOGGLE_BUTTON, timeout=20)
            wait_for("the coach's note on the hub", lambda: pyatspi.findDescendant(
                app.window(), lambda a: a is not None and "più calma è ok" in (a.name or "")
                and a.getState().contains(pyatspi.STATE_VISIBLE)), 15, 0.3)
            app.click("Allenamenti Assegnati", pyatspi.ROLE_PUSH_BUTTON)
            app.click(today + " Clout (Visuale Intera)", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
            for round_ in (1, 2):
                start = len(srv.requests())
                app.click("Postura e allineamento", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
                need(app, "Dettaglio Allegato")
                need(app, "Immagine 2", timeout=30)
                if round_ == 1:
                    shot(app, "atleta-allegato")
                    check("get_imagine_allegato_allenamento" in words_since(srv, start), "pictures downloaded")
                else:
                    check("get_imagine_allegato_allenamento" not in words_since(srv, start),
                          "the reopened sheet asked again: %s" % words_since(srv, start))
                back(app)
                need(app, "Postura e allineamento", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
    finally:
        athlete.remove()
