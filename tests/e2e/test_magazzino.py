"""The warehouse from end to end, as its officer uses it: lending two pieces to a member found by
part of her surname with a due date, taking one back, adding an article with two photos, managing
its photos, a refused total, and deleting a lent article; the server's records are the truth."""

import json
import os
import shutil
import tempfile
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402
import pyatspi  # noqa: E402

from harness import (  # noqa: E402
    all_where, App, back, check, ClubClient, file_dialog, find_where, Profile, shared_server, shot, tap, wait_for)
from test_area_socio import login, need  # noqa: E402

OFFICER = "100006"


def server():
    return shared_server("127.0.0.6")


def photos():
    folder = tempfile.mkdtemp(prefix="tirella-e2e-magazzino-")
    out = []
    for i, colour in enumerate((0xC62828FF, 0x1565C0FF, 0x2E7D32FF)):
        path = os.path.join(folder, "telo %d.jpg" % (i + 1))
        pb = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 1600, 1200)
        pb.fill(colour)
        pb.savev(path, "jpeg", ["quality"], ["90"])
        out.append(path)
    return folder, out


def officer_client(srv):
    client = ClubClient(srv)
    check(client.send("login_v2||%s||%s" % (OFFICER, srv.password(OFFICER))) != "no", "officer login")
    return client


def count(srv, word):
    return sum(1 for _, w in srv.requests() if w == word)


def availability(app, article, expected, timeout=15):
    """The article card's description: "Categoria: …\nDisponibili: x su y"."""
    card = button(app, article)
    wait_for("%s to read %r" % (article, expected), lambda: button(app, article).description == expected, timeout, 0.2)
    return card


def choose_state(app, key):
    """The loans' state drop-down by keyboard: Tab from the search field, then an arrow key moves
    the choice by one."""
    app.find("Cerca...", pyatspi.ROLE_TEXT).queryComponent().grabFocus()
    app.wait_focus("Cerca...")
    app.press("Tab")
    time.sleep(0.3)
    app.press(key)


def button(app, name):
    return app.find(name, pyatspi.ROLE_PUSH_BUTTON, state=pyatspi.STATE_VISIBLE)


def test_warehouse_lend_return_create_photos_refuse_delete():
    srv = server()
    profile = Profile({"termini_accettati": True}, server=srv)
    folder, pictures = photos()
    try:
        with App(profile, "magazzino") as app:
            login(app, OFFICER, srv.password(OFFICER))
            need(app, "Sara", timeout=20)
            app.click("Area Gestione", pyatspi.ROLE_PUSH_BUTTON, timeout=15, state=pyatspi.STATE_VISIBLE)
            app.click("Gestione Magazzino", pyatspi.ROLE_PUSH_BUTTON, state=pyatspi.STATE_VISIBLE)
            availability(app, "Cavalletto per arco (Cod: ACC-008)", "Categoria: Accessori\nDisponibili: 8 su 8")
            check(not button(app, "Presta Mirino da gara").getState().contains(pyatspi.STATE_SENSITIVE),
                  "an all-lent article cannot be lent")
            shot(app, "inventario")

            # Two pieces to Conti Francesca, found by part of her surname, with a due date.
            tap(button(app, "Presta Cavalletto per arco"))
            app.type_into("Cerca Arciere", "cont", role=pyatspi.ROLE_TEXT)
            app.click("Conti Francesca (100014)", pyatspi.ROLE_PUSH_BUTTON)
            app.type_into("Quantità da prestare (Max 8)", "2", role=pyatspi.ROLE_TEXT)
            app.click("Data scadenza (Opzionale): Nessuna scadenza fissa", pyatspi.ROLE_PUSH_BUTTON)
            day = find_where(app, "a day in the picker", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                             and a.getState().contains(pyatspi.STATE_SENSITIVE) and " 28 " in " %s " % (a.name or ""))
            tap(day)
            tap(find_where(app, "the picker's OK", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                           and (a.name or "").replace("_", "").lower() == "ok"))
            chosen = app.find_containing("Data scadenza (Opzionale): 28/")
            shot(app, "presta")
            check(chosen.name.count("/") == 2, "the due date reads " + chosen.name)
            app.click("Conferma Prestito", pyatspi.ROLE_PUSH_BUTTON)
            availability(app, "Cavalletto per arco (Cod: ACC-008)", "Categoria: Accessori\nDisponibili: 6 su 8")

            # The loan is under "In Corso"; one piece comes back.
            tap(app.find("Prestiti & Storico", pyatspi.ROLE_PAGE_TAB))
            app.type_into("Cerca...", "cavalletto", role=pyatspi.ROLE_TEXT)
            choose_state(app, "Down")  # "In Corso"
            need(app, "Conti Francesca -> Cavalletto per arco")
            shot(app, "in-corso")
            app.click("Ritira Cavalletto per arco da Conti Francesca", pyatspi.ROLE_PUSH_BUTTON)
            app.type_into("Quantità restituita (Max 2)", "1", role=pyatspi.ROLE_TEXT)
            app.click("Conferma Restituzione", pyatspi.ROLE_PUSH_BUTTON)
            app.find_containing("Qta: 1 | Prestato il: ", timeout=15)
            choose_state(app, "Up")  # back to "Tutti"
            need(app, "Chiuso")
            shot(app, "ritirato")
            client = officer_client(srv)
            try:
                mine = [p for p in json.loads(client.send("get_prestiti_magazzino"))
                        if p["nome_articolo"] == "Cavalletto per arco"]
                check(sorted((p["quantita_prestata"], p["data_restituzione"] is None) for p in mine)
                      == [(1, False), (1, True)], "one piece back, one still out: %s" % mine)
                check(all(p["data_scadenza"] and p["data_scadenza"][8:] == "28" for p in mine), "due date kept")
            finally:
                client.close()

            # A new article: empty category and quantity, two photos.
            tap(app.find("Inventario", pyatspi.ROLE_PAGE_TAB))
            app.click("Nuovo Articolo", pyatspi.ROLE_PUSH_BUTTON)
            app.type_into("Nome Oggetto/Attrezzo", "Telo ombreggiante", role=pyatspi.ROLE_TEXT)
            app.type_into("Quantità a magazzino", "", role=pyatspi.ROLE_TEXT)
            for i in (0, 1):
                app.click("Scegli immagini", pyatspi.ROLE_PUSH_BUTTON)
                file_dialog(app, pictures[i])
                need(app, "Foto allegate (%d/5):" % (i + 1), timeout=20)
            shot(app, "nuovo-articolo")
            created_before = count(srv, "aggiungi_articolo_magazzino")
            app.click("Salva in Magazzino", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Articolo aggiunto al magazzino!", timeout=20)
            check(count(srv, "aggiungi_articolo_magazzino") == created_before + 1, "one article created")
            card = availability(app, "Telo ombreggiante (Cod: VAR-011)", "Categoria: Varie\nDisponibili: 1 su 1")
            shot(app, "articolo-aggiunto")

            # Its detail: both photos, never lent; one photo added, one removed.
            tap(card)
            need(app, "L'articolo non è mai stato prestato.", timeout=15)
            need(app, "Foto 1")
            need(app, "Foto 2")
            shot(app, "dettaglio")
            app.click("Gestisci Foto", pyatspi.ROLE_TOGGLE_BUTTON)
            app.click("Sfoglia", pyatspi.ROLE_PUSH_BUTTON)
            file_dialog(app, pictures[2])
            need(app, "Foto 3", timeout=20)
            app.click("Rimuovi Foto 1", pyatspi.ROLE_PUSH_BUTTON)
            wait_for("two photos again", lambda: not all_where(app, lambda a: a.name == "Foto 3"), 15, 0.2)
            shot(app, "foto-gestite")
            back(app)
            availability(app, "Telo ombreggiante (Cod: VAR-011)", "Categoria: Varie\nDisponibili: 1 su 1")

            # A lent article's total below its lent pieces is refused; then it goes.
            tap(app.find("Arco scuola Olimpico 24 lbs (Cod: ARC-001)", pyatspi.ROLE_PUSH_BUTTON,
                         state=pyatspi.STATE_VISIBLE))
            need(app, "Totale: 6", timeout=15)
            app.click("Modifica Articolo", pyatspi.ROLE_PUSH_BUTTON)
            app.type_into("Quantità Totale Massima", "2", role=pyatspi.ROLE_TEXT)
            app.click("Salva", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Impossibile: la quantità totale non può essere inferiore al numero di oggetti attualmente in "
                      "prestito.")
            need(app, "Totale: 6")
            shot(app, "totale-rifiutato")
            app.click("Elimina Definitivamente", pyatspi.ROLE_PUSH_BUTTON)
            app.click("Elimina", pyatspi.ROLE_PUSH_BUTTON)
            button(app, "Telo ombreggiante (Cod: VAR-011)")
            check(not all_where(app, lambda a: (a.name or "").startswith("Arco scuola Olimpico")), "deleted")
            shot(app, "eliminato")

        client = officer_client(srv)
        try:
            articles = json.loads(client.send("get_inventario"))
            check(not [a for a in articles if a["id_articolo"] == 1], "article 1 is gone")
            telo = [a for a in articles if a["nome"] == "Telo ombreggiante"]
            check(len(telo) == 1 and telo[0]["nome_categoria"] == "Varie" and telo[0]["quantita_totale"] == 1,
                  "the new article: %s" % telo)
            paths = json.loads(client.send("get_paths_immagini_articolo||%d" % telo[0]["id_articolo"]))
            check(len(paths) == 2 and len(set(paths)) == 2, "each photo once: %s" % paths)
            check("telo_1.jpg" not in " ".join(paths), "the removed photo is gone: %s" % paths)
        finally:
            client.close()
        # The member reads the piece still out in her personal data.
        member = ClubClient(srv)
        try:
            check(member.send("login_v2||100014||%s" % srv.password("100014")) != "no", "member login")
            loans = [p for p in json.loads(member.send("get_prestiti_utente"))
                     if p["nome_articolo"] == "Cavalletto per arco"]
            check([p["quantita_prestata"] for p in loans] == [1], "the member's open loan: %s" % loans)
        finally:
            member.close()
    finally:
        profile.remove()
        shutil.rmtree(folder, ignore_errors=True)
