"""The accounting from end to end, as the demo accountant: years newest first and searched, a
carried-forward year without opening balances to edit, the previous year's fees imported with one
item left out, a cash income of 12,50 linked to a member with a picture and a PDF (the cash rises by
exactly 12,50, the member's state changes, the viewer shows the thumbnail and opens the PDF), an
unreadable amount refused, the summary printed to a file through the print dialog, another officer's
movement arriving by push, and the movement and the year deleted."""

import json
import os
import tempfile
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Poppler", "0.18")
from gi.repository import GdkPixbuf, Poppler  # noqa: E402
import pyatspi  # noqa: E402

from harness import (  # noqa: E402
    all_where, App, back, centre, check, ClubClient, file_dialog, find_where, Profile, shared_server, shot, tap, TestFailure,
    wait_for, write_pdf, xdotool)

ACCOUNTANT = "100007"
CONNECTED = "Connesso al server. Pronto per il login."


def server():
    return shared_server("127.0.0.7")


def login(app, card, password):
    app.find(CONNECTED, timeout=20)
    app.type_into("Tessera", card)
    app.type_into("Password", password)
    app.click("Login", pyatspi.ROLE_PUSH_BUTTON)


def names(app):
    return sorted({a.name for a in all_where(app, lambda a: True) if a.name})


def need(app, name, role=None, timeout=10.0, state=pyatspi.STATE_SHOWING):
    try:
        return app.find(name, role, timeout, state)
    except TestFailure:
        path, _ = app.screenshot("missing")
        raise TestFailure("'%s' is not on screen (%s); showing: %s" % (name, path, names(app)))


def starting(app, prefix, role=None):
    return find_where(app, "something named '%s…'" % prefix,
                      lambda a: (a.name or "").startswith(prefix) and (role is None or a.getRole() == role))


def top(acc):
    return acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y


def left(acc):
    return acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x


def cents(text):
    """"€ 1234,50" → 123450."""
    t = text.replace("€", "").strip().replace(",", "")
    return int(t)


def cash(app):
    amounts = sorted(all_where(app, lambda a: a.getRole() == pyatspi.ROLE_LABEL and (a.name or "").startswith("€ ")),
                     key=left)
    check(len(amounts) >= 2, "the two balances")
    return cents(amounts[0].name)


def files():
    folder = tempfile.mkdtemp(prefix="tirella-e2e-ricevute-")
    png = os.path.join(folder, "scontrino_cassa.png")
    pb = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 600, 400)
    pb.fill(0x1565C0FF)
    pb.savev(png, "png", [], [])
    pdf = write_pdf(os.path.join(folder, "ricevuta.pdf"), "Ricevuta")
    return png, pdf


def stored(srv, word, year):
    client = ClubClient(srv)
    try:
        check(client.send("login_v2||%s||%s" % (ACCOUNTANT, srv.password(ACCOUNTANT))) != "no", "login")
        return json.loads(client.send("%s||%d" % (word, year)))
    finally:
        client.close()


def stored_fees(srv, year):
    return stored(srv, "get_quote_arcieri", year)


def year_id(srv, name):
    client = ClubClient(srv)
    try:
        client.send("login_v2||%s||%s" % (ACCOUNTANT, srv.password(ACCOUNTANT)))
        for a in json.loads(client.send("get_anni_contabili")):
            if a["nome_anno"] == name:
                return a["id_anno"]
    finally:
        client.close()
    raise TestFailure("no year named " + name)


def tab(app, name):
    tap(find_where(app, "the tab " + name, lambda a: a.getRole() == pyatspi.ROLE_PAGE_TAB and a.name == name))
    time.sleep(0.5)


def print_to_file(app, folder):
    """The print dialog: "Print to File" into `folder`, then Print; returns the written path."""
    root = app.accessible_app()

    def find_any(pred, what):
        return wait_for(what, lambda: pyatspi.findDescendant(root, lambda a: a is not None and pred(a)), 20, 0.3)
    row = find_any(lambda a: a.getRole() == pyatspi.ROLE_TABLE_CELL and a.name in ("Stampa su file", "Print to File"),
                   "the print-to-file printer")
    # A single click selects the printer; the cell's "activate" action would print at once.
    x, y = centre(row)
    xdotool("mousemove", x, y)
    time.sleep(0.1)
    xdotool("click", 1)
    time.sleep(0.5)
    # The output file is a button showing the offered name (elided at its start); it opens the
    # desktop's save dialog.
    output = find_any(lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and (a.name or "").endswith(".pdf"),
                      "the output file button")
    check(output.name.endswith("_Esercizio 2025.pdf"), "the offered name is " + output.name)
    path = os.path.join(folder, "Resoconto_Contabile_Esercizio 2025.pdf")
    tap(output)
    file_dialog(app, path)
    time.sleep(0.5)
    button = find_any(lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and (a.name or "").replace("_", "") in
                      ("Stampa", "Print"), "the print button")
    tap(button)
    wait_for("the printed file", lambda: os.path.exists(path) and os.path.getsize(path) > 0, 20, 0.3)
    time.sleep(1.0)
    return path


def _text(acc):
    try:
        t = acc.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return ""


def pdf_pages(path):
    doc = Poppler.Document.new_from_file("file://" + path, None)
    return [doc.get_page(i).get_text() for i in range(doc.get_n_pages())]


def test_accountant_year_fees_receipts_report_and_deletion():
    srv = server()
    png, pdf = files()
    out = tempfile.mkdtemp(prefix="tirella-e2e-stampa-")
    profile = Profile({"termini_accettati": True}, server=srv)
    carried = year_id(srv, "Esercizio 2025")
    try:
        with App(profile, "contabilita") as app:
            login(app, ACCOUNTANT, srv.password(ACCOUNTANT))
            app.find("Marco", timeout=20)
            app.click("Area Contabilità", pyatspi.ROLE_PUSH_BUTTON, timeout=15, state=pyatspi.STATE_VISIBLE)
            app.click("Gestione Contabilità", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
            need(app, "Contabilità e Bilanci")
            newest = need(app, "Bilancio dettagliato 2023", pyatspi.ROLE_PUSH_BUTTON)
            older = need(app, "Esercizio 2024", pyatspi.ROLE_PUSH_BUTTON)
            check(top(newest) < top(need(app, "Esercizio 2025", pyatspi.ROLE_PUSH_BUTTON)) < top(older),
                  "years newest first")
            shot(app, "anni")

            app.type_into("Cerca un esercizio contabile...", "2025")
            wait_for("the search", lambda: not all_where(app, lambda a: a.name == "Esercizio 2024"), 5, 0.2)
            app.click("Esercizio 2025", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Cassa (Contanti)")
            check(not all_where(app, lambda a: a.name == "Modifica Saldi Iniziali"),
                  "a carried-forward year offers no opening balances")
            before_cash = cash(app)
            shot(app, "anno-riportato")

            # Fees: the previous year's, one item left out.
            tab(app, "Quote")
            app.click("Importa Quote da Anno Precedente", pyatspi.ROLE_PUSH_BUTTON)
            gara = starting(app, "Gara sociale, Assegnata a ", pyatspi.ROLE_CHECK_BOX)
            tap(gara)
            shot(app, "importa-quote")
            app.click("Importa Selezionate", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Quote selezionate importate con successo!", timeout=15)
            fees = stored_fees(srv, carried)
            check(not [f for f in fees if f["nome_quota"] == "Gara sociale"], "the unticked item was imported")
            check([f for f in fees if f["nome_quota"] == "Corso base"], "the ticked item is missing")
            app.type_into("Cerca Arciere per assegnare/modificare quota...", "Ricci")
            elena = starting(app, "Ricci Elena, ")
            state_before = elena.name

            # A cash income of 12,50 from Elena Ricci, with a picture and a PDF.
            tab(app, "Movimenti")
            app.click("Registra", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Registra Movimento", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
            tap(need(app, "Entrata"))
            tap(need(app, "Cassa"))
            app.type_into("Importo (€)", "12,50", role=pyatspi.ROLE_TEXT)
            app.type_into("Categoria (es. Utenze)", "Quote associative")
            field = need(app, "Cerca e Collega Arciere", pyatspi.ROLE_TEXT)
            field.queryComponent().grabFocus()
            xdotool("type", "--delay", "60", "Ricci")
            time.sleep(1.0)
            xdotool("key", "Down")
            xdotool("key", "Return")
            need(app, "Arciere collegato", timeout=5)
            for path in (png, pdf):
                app.click("Scegli", pyatspi.ROLE_PUSH_BUTTON)
                file_dialog(app, path)
                need(app, os.path.basename(path), timeout=20)  # as picked; stored, "_" reads as a blank
            shot(app, "editor")
            app.click("Registra Movimento", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Registrazione salvata con successo!", timeout=30)
            mine = [m for m in stored(srv, "get_movimenti_contabili", carried) if m["nome_categoria"] == "Quote associative"]
            check(len(mine) == 1 and len(json.loads(mine[0]["paths_allegati"] or "[]")) == 2,
                  "one movement with both files: %s %s" % ([(m["id_movimento"], m["paths_allegati"]) for m in mine],
                                                            [w for _, w in srv.requests() if "chunk" in w or "mov" in w]))
            wait_for("the new cash", lambda: cash(app) == before_cash + 1250, 15, 0.3)
            tab(app, "Quote")
            wait_for("Elena's new state", lambda: starting(app, "Ricci Elena, ").name != state_before, 15, 0.3)
            tab(app, "Movimenti")

            # The viewer: the thumbnail, the PDF opened, an unreadable amount refused.
            tap(starting(app, "Quote associative ", pyatspi.ROLE_PUSH_BUTTON))
            need(app, "Dettaglio Movimento")
            need(app, "scontrino cassa.png", timeout=20)
            shot(app, "visualizza")
            tap(need(app, "ricevuta.pdf"))
            need(app, "Salva", timeout=20)
            shot(app, "pdf")
            back(app)
            app.click("Modifica Testo/Importo", pyatspi.ROLE_PUSH_BUTTON)
            app.type_into("Importo (€)", "abc", role=pyatspi.ROLE_TEXT)
            app.click("Salva Modifiche", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Inserisci un importo superiore a 0.")
            shot(app, "importo-rifiutato")
            app.press("Escape")
            time.sleep(0.5)
            back(app)
            need(app, "Cassa (Contanti)")

            # Another officer's movement reaches the open year by push.
            client = ClubClient(srv)
            try:
                client.send("login_v2||100001||%s" % srv.password("100001"))
                client.send("aggiungi_movimento||%d||2025-06-01||Pulizie||Da un altro ufficio||7.0||Uscita||"
                            "Contanti||None||[]" % carried)
            finally:
                client.close()
            wait_for("the other officer's movement", lambda: cash(app) == before_cash + 1250 - 700, 15, 0.3)

            # The summary: a group, a category unticked, printed to a file.
            tab(app, "Resoconto")
            app.click("Accorpa Voci", pyatspi.ROLE_PUSH_BUTTON)
            tap(need(app, "Pulizie", pyatspi.ROLE_CHECK_BOX))
            tap(need(app, "Quote associative", pyatspi.ROLE_CHECK_BOX))
            app.type_into("Nome nuova voce (es. Utenze)", "Gestione")
            app.click("Unisci", pyatspi.ROLE_PUSH_BUTTON)
            unticked = starting(app, "Gestione €", pyatspi.ROLE_CHECK_BOX)
            tap(unticked)
            shot(app, "resoconto")
            app.click("Genera Documento PDF", pyatspi.ROLE_PUSH_BUTTON)
            printed = print_to_file(app, out)
            pages = pdf_pages(printed)
            check(len(pages) == 1, "%d pages" % len(pages))
            text = pages[0]
            for part in ("RESOCONTO CONTABILE", "Esercizio: Esercizio 2025", "Tutto l'anno", "BILANCIO DELL'ESERCIZIO",
                         "Pagina 1 di 1"):
                check(part in text, "'%s' is not in the report:\n%s" % (part, text))
            check("Gestione" not in text, "the unticked row was printed")

            # The movement and the year deleted.
            tab(app, "Movimenti")
            tap(starting(app, "Opzioni movimento Quote associative", pyatspi.ROLE_PUSH_BUTTON))
            app.click("Elimina", pyatspi.ROLE_PUSH_BUTTON)
            tap(find_where(app, "the confirming Elimina", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                           and a.name == "Elimina" and top(a) > 0))
            need(app, "Movimento eliminato.", timeout=15)
            back(app)
            need(app, "Contabilità e Bilanci")
            app.type_into("Cerca un esercizio contabile...", "")
            app.click("Elimina Anno Esercizio 2025", pyatspi.ROLE_PUSH_BUTTON)
            app.click("Elimina Definitivamente", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Esercizio Contabile eliminato.", timeout=15)
            wait_for("the year gone", lambda: not all_where(app, lambda a: a.name == "Esercizio 2025"), 10, 0.3)
            shot(app, "anno-eliminato")
    finally:
        profile.remove()
