"""The member area from end to end: personal data with the club's fees and loans, the debounced
save and the save on leaving, the date of birth by the picker, a new profile photo, the member
pass whose codes a scanner reads from the screen, the expired-certificate badge, a compound bow's
detail; and all of it still there after a restart."""

import datetime
import json
import os
import shutil
import subprocess
import tempfile
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402
import pyatspi  # noqa: E402

from harness import (  # noqa: E402
    all_where, App, back, check, ClubClient, file_dialog, find_where, Profile, scroll_down, shared_server, shot,
    tap, TestFailure, text_of, wait_for, xdotool)


def server():
    return shared_server("127.0.0.17")


CONNECTED = "Connesso al server. Pronto per il login."
MEMBER = ("100013", "Luigi")
EXPIRED = "100010"
DUE_TODAY = "100011"


def names(app):
    return sorted({a.name for a in all_where(app, lambda a: True) if a.name})


def need(app, name, role=None, timeout=10.0, state=pyatspi.STATE_SHOWING):
    try:
        return app.find(name, role, timeout, state)
    except TestFailure:
        path, _ = app.screenshot("missing")
        raise TestFailure("'%s' is not on screen (%s); showing: %s" % (name, path, names(app)))


def absent(app, name):
    check(not all_where(app, lambda a: a.name == name), "'%s' should not be on screen" % name)


def login(app, card, password):
    app.find(CONNECTED, timeout=20)
    app.type_into("Tessera", card)
    app.type_into("Password", password)
    app.click("Login", pyatspi.ROLE_PUSH_BUTTON)


def below(app, name, role=None):
    """A control further down the page, found also while scrolled out of view."""
    return app.find(name, role, state=pyatspi.STATE_VISIBLE)


def focus_and_type(acc, text):
    """The field's text grows a character at a time, as a person types it."""
    editable = acc.queryEditableText()
    for i in range(1, len(text) + 1):
        editable.setTextContents(text[:i])
        time.sleep(0.06)


def stored(srv, card):
    client = ClubClient(srv)
    try:
        check(client.send("login_v2||%s||%s" % (card, srv.password(card))) != "no", "login of " + card)
        return json.loads(client.send("get_all")), client.send("get_hash_foto_profilo")
    finally:
        client.close()


def count(srv, word):
    return sum(1 for _, w in srv.requests() if w == word)


def big_jpeg():
    """A 4000 x 3000 camera-sized picture."""
    path = os.path.join(tempfile.mkdtemp(prefix="tirella-e2e-foto-"), "IMG_4000x3000.jpg")
    pb = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 4000, 3000)
    pb.fill(0x2E7D32FF)
    small = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 1500, 1500)
    small.fill(0xFFD54FFF)
    small.copy_area(0, 0, 1500, 1500, pb, 1250, 750)
    pb.savev(path, "jpeg", ["quality"], ["90"])
    return path


def decode(png):
    out = subprocess.run(["zbarimg", "--quiet", png], capture_output=True, text=True).stdout
    return set(line.strip() for line in out.splitlines() if line.strip())


def open_dati_personali(app):
    app.click("Dati Personali", pyatspi.ROLE_PUSH_BUTTON)
    need(app, "SITUAZIONE QUOTE SOCIETARIE")


def open_pass_and_decode(app, card, label):
    app.click("Vadeduv Edod", pyatspi.ROLE_PUSH_BUTTON)
    need(app, "N° Tessera: " + card)
    path, _ = shot(app, label)
    found = decode(path)
    check("CODE-128:" + card in found and "QR-Code:" + card in found,
          "zbarimg read %s from %s" % (sorted(found), path))


def test_personal_data_pass_and_compound_bow_survive_a_restart():
    srv = server()
    card, first_name = MEMBER
    profile = Profile({"termini_accettati": True}, server=srv)
    year = datetime.date.today().year
    photo = big_jpeg()
    try:
        with App(profile, "area_socio") as app:
            login(app, card, srv.password(card))
            need(app, first_name, timeout=20)
            open_dati_personali(app)
            this_year = need(app, "Anno %d" % year)
            check(this_year.description == "Da saldare: €95,50", "this year's fees: " + this_year.description)
            last_year = need(app, "Anno %d" % (year - 1))
            check(last_year.description == "Quota saldata", "last year's fees: " + last_year.description)
            need(app, "Arco scuola Olimpico 24 lbs")
            faretra = need(app, "Faretra da campo")
            check(faretra.description == "Quantità: 2", "the loan reads " + faretra.description)
            tap(faretra)
            need(app, "Nessuna scadenza fissa")
            shot(app, "dati-personali")

            # Several keystrokes, one save.
            scroll_down(app)
            before = count(srv, "set_dp")
            focus_and_type(below(app, "Mano (Destro/Sinistro)", pyatspi.ROLE_TEXT), "Sinistro")
            need(app, "Salvato ✓", timeout=8)
            time.sleep(0.5)
            check(count(srv, "set_dp") == before + 1, "set_dp sent %d times" % (count(srv, "set_dp") - before))
            check(stored(srv, card)[0]["mano"] == "Sinistro", "the server's hand after the save")

            # Typed, then straight back: the page sends before it goes.
            focus_and_type(below(app, "Mano (Destro/Sinistro)", pyatspi.ROLE_TEXT), "Sinistro mancino")
            back(app)
            need(app, "Dati Personali", pyatspi.ROLE_PUSH_BUTTON)
            check(stored(srv, card)[0]["mano"] == "Sinistro mancino", "a second client reads the edit")

            # The date of birth by the picker: it opens on the stored 14/05/1990.
            open_dati_personali(app)
            tap(below(app, "Data di Nascita", pyatspi.ROLE_PUSH_BUTTON))
            day = find_where(app, "the 20th in the picker",
                             lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and (a.name or "").endswith(" 1990")
                             and " 20 " in " %s " % a.name)
            tap(day)
            tap(find_where(app, "the picker's OK", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                           and (a.name or "").replace("_", "").lower() == "ok"))
            need(app, "Salvato ✓", timeout=8)
            check(stored(srv, card)[0]["data_di_nascita"] == "20/05/1990", "the server's date of birth")

            # A camera-sized photo.
            _, hash_before = stored(srv, card)
            app.click("Cambia foto", pyatspi.ROLE_PUSH_BUTTON)
            file_dialog(app, photo)
            need(app, "Foto Aggiornata ✓", timeout=20)
            _, hash_after = stored(srv, card)
            check(hash_after not in ("No", hash_before), "the server's photo hash did not change")
            local = os.path.join(profile.data_home, "tirella", "foto_profilo_%s.png" % card)
            pb = GdkPixbuf.Pixbuf.new_from_file(local)
            check((pb.get_width(), pb.get_height()) == (256, 256), "the local photo is %dx%d"
                  % (pb.get_width(), pb.get_height()))
            shot(app, "foto-aggiornata")

            open_pass_and_decode(app, card, "pass")
            absent(app, "SCADUTO")
            back(app)
            back(app)
            need(app, "Dati Personali", pyatspi.ROLE_PUSH_BUTTON)
            shot(app, "home-con-foto")

            # The compound bow: its own fields, the draw weight edited.
            app.click("Archi", pyatspi.ROLE_TOGGLE_BUTTON)
            buttons = wait_for("four bows", lambda: [a for a in all_where(
                app, lambda a: a.name.startswith("Visualizza / Modifica") and a.getRole() == pyatspi.ROLE_PUSH_BUTTON)]
                if len(all_where(app, lambda a: a.name.startswith("Visualizza / Modifica"))) >= 2 else None)
            tap(buttons[1])
            need(app, "Modifica Compound")
            tap(need(app, "Accessori"))
            for label in ("Marca / Modello Arco", "Sgancio", "Lente (Marca/Ingrandimenti)"):
                app.find(label, pyatspi.ROLE_TEXT, state=pyatspi.STATE_VISIBLE)
            absent(app, "Corda (Filato/Fili/Lunghezza)")
            libbre = below(app, "Libbre effettive", pyatspi.ROLE_TEXT)
            check(text_of(libbre) == "55", "the numeric weight shows as " + text_of(libbre))
            focus_and_type(libbre, "58")
            need(app, "Salvato ✓", timeout=8)
            shot(app, "arco-compound")
            back(app)
            need(app, "Modello: Mathews TRX 38 • 58 lbs", timeout=10)
            check(stored(srv, card)[0]["Archi"][1]["libbre"] == "58", "the server's compound weight")
            shot(app, "archi")

        with App(profile, "area_socio") as app:
            app.step = 20
            login(app, card, srv.password(card))
            need(app, first_name, timeout=20)
            app.click("Archi", pyatspi.ROLE_TOGGLE_BUTTON)
            need(app, "Modello: Mathews TRX 38 • 58 lbs", timeout=10)
            app.click("Home", pyatspi.ROLE_TOGGLE_BUTTON)
            open_dati_personali(app)
            check(text_of(below(app, "Mano (Destro/Sinistro)", pyatspi.ROLE_TEXT)) == "Sinistro mancino", "the hand after a restart")
            date = below(app, "Data di Nascita", pyatspi.ROLE_PUSH_BUTTON)
            check(date.description == "20/05/1990", "the date after a restart: " + date.description)
            shot(app, "dopo-riavvio")
    finally:
        profile.remove()
        shutil.rmtree(os.path.dirname(photo), ignore_errors=True)


def test_pass_shows_scaduto_only_for_the_expired_certificate():
    srv = server()
    for card, expired in ((EXPIRED, True), (DUE_TODAY, False)):
        profile = Profile({"termini_accettati": True}, server=srv)
        try:
            with App(profile, "area_socio_pass_%s" % card) as app:
                login(app, card, srv.password(card))
                open_dati_personali(app)
                open_pass_and_decode(app, card, "pass")
                if expired:
                    need(app, "SCADUTO")
                else:
                    absent(app, "SCADUTO")
        finally:
            profile.remove()


# -- the keyboard alone ---------------------------------------------------------------------------

def test_personal_data_by_keyboard_alone():
    srv = server()
    card = "100012"
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(profile, "area_socio_tastiera") as app:
            login(app, card, srv.password(card))
            open_dati_personali(app)
            for name in ("Cambia foto", "Vadeduv Edod", "Mano (Destro/Sinistro)", "Data di Nascita"):
                app.tab_to(name)
            app.tab_to("Mano (Destro/Sinistro)")
            before = count(srv, "set_dp")
            app.press("ctrl+a")
            xdotool("type", "--delay", "50", "Destra")
            need(app, "Salvato ✓", timeout=8)
            check(count(srv, "set_dp") == before + 1, "one set_dp for the typed word")
            app.tab_to("Data di Nascita")
            app.press("Return")
            find_where(app, "the picker's OK", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                       and (a.name or "").replace("_", "").lower() == "ok")
            shot(app, "picker-da-tastiera")
            app.press("Escape")
            wait_for("the picker to close", lambda: not all_where(
                app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and (a.name or "").replace("_", "").lower()
                == "ok"), 5, 0.1)
            check(stored(srv, card)[0]["mano"] == "Destra", "the typed hand on the server")
            # Back by the title bar's arrow, reached with the keyboard too.
            app.tab_to("Indietro")
            app.press("Return")
            need(app, "Dati Personali", pyatspi.ROLE_PUSH_BUTTON)
    finally:
        profile.remove()
