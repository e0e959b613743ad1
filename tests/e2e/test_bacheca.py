"""The bulletin board from end to end: the bulletin officer publishes "Gara||sociale" with a PDF and
a picture; a member (in the dark theme) reads "Gara sociale", scrolls to the second page, searches
and opens the PDF; the officer removes the picture and deletes two selected messages. The server's
record is the truth throughout."""

import json
import os
import subprocess
import tempfile
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402
import pyatspi  # noqa: E402

from harness import (  # noqa: E402
    all_where, App, back, check, ClubClient, file_dialog, Profile, scroll_down, shared_server, shot, tap,
    TestFailure, wait_for, write_pdf, xdotool)
from test_area_socio import login, need  # noqa: E402

OFFICER = "100005"  # Gestore_bacheca
MEMBER = "100013"


def server():
    return shared_server("127.0.0.4")


def board(srv):
    """Every message on the server, newest first."""
    client = ClubClient(srv)
    try:
        check(client.send("login_v2||%s||%s" % (MEMBER, srv.password(MEMBER))) != "no", "member login")
        return json.loads(client.send("get_messaggi_bacheca||200||0||None"))
    finally:
        client.close()


def message(srv, title):
    found = [m for m in board(srv) if m["titolo"] == title]
    return found[0] if found else None


def files():
    folder = tempfile.mkdtemp(prefix="tirella-e2e-bacheca-")
    pdf = write_pdf(os.path.join(folder, "programma_gara.pdf"), "Programma della gara sociale")
    png = os.path.join(folder, "campo.png")
    pb = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 640, 480)
    pb.fill(0x1976D2FF)
    pb.savev(png, "png", [], [])
    return pdf, png


def close_dialogs(app):
    """Escape to every other window of the program (a file dialog the typed path never reached)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid), "--name", "."],
                         capture_output=True, text=True).stdout.split()
    for win in [w for w in out if w != str(app.xid())]:
        subprocess.run(["xdotool", "windowfocus", "--sync", win], check=False)
        xdotool("key", "--clearmodifiers", "Escape")
    time.sleep(1)


def choose(app, path, shown):
    """"Scegli" and the desktop's file dialog; typed into a busy dialog, the path is sometimes lost,
    so a second try closes it and starts again."""
    for attempt in range(2):
        app.click("Scegli", pyatspi.ROLE_PUSH_BUTTON)
        file_dialog(app, path)
        try:
            return app.find(shown, timeout=15)
        except TestFailure:
            if attempt:
                raise
            close_dialogs(app)
            late = all_where(app, lambda a: a.name == shown)
            if late:
                return late[0]


def open_board_admin(app):
    tap(need(app, "Area Gestione", pyatspi.ROLE_PUSH_BUTTON, timeout=30, state=pyatspi.STATE_VISIBLE))
    tap(need(app, "Bacheca Societaria", pyatspi.ROLE_PUSH_BUTTON))
    need(app, "Cerca un messaggio per titolo...", pyatspi.ROLE_TEXT, timeout=15)
    time.sleep(1)  # the page's slide-in: taps go where the cards end up


def test_bulletin_published_read_and_trimmed():
    srv = server()
    pdf, png = files()
    title = "Gara sociale"

    # The officer publishes with a PDF and a picture.
    profile = Profile({"termini_accettati": True}, server=srv)
    with App(profile, "bacheca_pubblica") as app:
        login(app, OFFICER, srv.password(OFFICER))
        open_board_admin(app)
        app.click("Nuovo Messaggio", pyatspi.ROLE_PUSH_BUTTON)
        app.type_into("Titolo", "Gara||sociale", role=pyatspi.ROLE_TEXT)
        app.type_into("Testo del messaggio", "Domenica al campo esterno, ritrovo alle 9.", role=pyatspi.ROLE_TEXT)
        choose(app, pdf, "programma_gara.pdf")  # as chosen; stored, it reads "programma gara.pdf"
        choose(app, png, "campo.png")
        need(app, "Allegati (2/10):")
        shot(app, "bacheca-editor")
        app.click("Pubblica", pyatspi.ROLE_PUSH_BUTTON)
        need(app, "Messaggio pubblicato!", timeout=20)
        stored = wait_for("the message on the server", lambda: message(srv, title), 10, 0.3)
        paths = json.loads(stored["paths_allegati"])
        check(len(paths) == 2, "stored paths: %s" % paths)
        need(app, title + ", 2 allegati")
        shot(app, "bacheca-gestione")

    # A member, dark theme: the message, the second page, a search, the PDF.
    profile = Profile({"termini_accettati": True, "tema_selezionato": "dark"}, server=srv)
    with App(profile, "bacheca_legge") as app:
        login(app, MEMBER, srv.password(MEMBER))
        need(app, "Dati Personali", pyatspi.ROLE_PUSH_BUTTON, timeout=20)
        time.sleep(1)  # the home page's slide-in
        tap(need(app, "Bacheca Società", pyatspi.ROLE_PUSH_BUTTON))
        need(app, "Cerca in bacheca...", pyatspi.ROLE_TEXT, timeout=15)
        need(app, title + ", 2 allegati")
        shot(app, "bacheca-utente-scuro")
        oldest = board(srv)[-1]["titolo"]
        check(len(board(srv)) > 25, "the demo board holds more than one page")

        def second_page():
            scroll_down(app, 15)
            return all_where(app, lambda a: (a.name or "").startswith(oldest))
        try:
            wait_for("the second page", second_page, 30, 0.2)
        except TestFailure:
            app.screenshot("pagina-due")
            raise
        shot(app, "bacheca-pagina-due")
        search = need(app, "Cerca in bacheca...", pyatspi.ROLE_TEXT, state=pyatspi.STATE_VISIBLE)
        app.type_into("Cerca in bacheca...", "Gara", role=pyatspi.ROLE_TEXT)
        tap(search)  # the field's own "activate": what Return in it does
        need(app, title + ", 2 allegati")
        wait_for("the search to narrow the list",
                 lambda: not all_where(app, lambda a: (a.name or "").startswith(oldest)), 10, 0.2)
        check(search is not None, "search field")
        tap(need(app, title + ", 2 allegati"))
        need(app, "Comunicazione")
        need(app, "Domenica al campo esterno, ritrovo alle 9.")
        tap(need(app, "programma gara.pdf", pyatspi.ROLE_PUSH_BUTTON, timeout=15))
        need(app, "Salva", pyatspi.ROLE_PUSH_BUTTON, timeout=20)  # the PDF viewer's title bar
        shot(app, "bacheca-pdf")
        back(app)
        need(app, "Comunicazione")

    # The officer removes the picture and deletes two selected messages.
    profile = Profile({"termini_accettati": True}, server=srv)
    with App(profile, "bacheca_gestisce") as app:
        login(app, OFFICER, srv.password(OFFICER))
        open_board_admin(app)
        tap(need(app, title + ", 2 allegati"))
        need(app, "Dettaglio")
        app.click("Gestisci File", pyatspi.ROLE_TOGGLE_BUTTON, timeout=15)
        tap(need(app, "Rimuovi campo.png", pyatspi.ROLE_PUSH_BUTTON, timeout=15))
        wait_for("the picture gone from the server",
                 lambda: len(json.loads(message(srv, title)["paths_allegati"])) == 1, 10, 0.3)
        shot(app, "bacheca-dettaglio-gestione")
        back(app)
        need(app, title + ", 1 allegato", timeout=15)

        first, second = [m["titolo"] for m in board(srv)[1:3]]
        tap(need(app, "Azioni " + first, pyatspi.ROLE_TOGGLE_BUTTON))
        app.click("Seleziona", pyatspi.ROLE_PUSH_BUTTON)
        need(app, "1 Selezionati")
        tap(need(app, "Seleziona " + second, pyatspi.ROLE_CHECK_BOX))
        need(app, "2 Selezionati")
        shot(app, "bacheca-selezione")
        app.click("Elimina selezionati", pyatspi.ROLE_PUSH_BUTTON)
        need(app, "Sei sicuro di voler eliminare 2 messaggi selezionati?")
        app.click("Elimina Tutti", pyatspi.ROLE_PUSH_BUTTON)
        need(app, "Bacheca Società", timeout=15)
        wait_for("the two messages gone from the server",
                 lambda: message(srv, first) is None and message(srv, second) is None, 10, 0.3)
        check(message(srv, title) is not None, "the published message stays")
