"""Member management from end to end against the reference server: the administrator finds a
member, sets her certificate date, grants a role, resets her password, creates and deletes a
member, works in assistance and leaves it; an athletes manager is refused deleting an
administrator; the administrator adds, removes and is refused a custom field. The server's own
records are the truth each step is checked against."""

import datetime
import json
import time

import pyatspi

from harness import (  # noqa: E402
    all_where, App, back, check, ClubClient, find_where, Profile, shared_server, shot, tap, TestFailure, text_of,
    wait_for)
from test_allenamenti import choose  # noqa: E402


def server():
    return shared_server("127.0.0.3")


CONNECTED = "Connesso al server. Pronto per il login."
ADMIN = ("100001", "Mario")
EXPIRED = ("100010", "Elena", "Ricci")
ASSISTED = ("100014", "Francesca")
MANAGER = ("100004", "Anna")


def names(app):
    return sorted({a.name for a in all_where(app, lambda a: True) if a.name})


def need(app, name, role=None, timeout=10.0):
    try:
        return app.find(name, role, timeout)
    except TestFailure:
        path, _ = app.screenshot("missing")
        raise TestFailure("'%s' is not on screen (%s); showing: %s" % (name, path, names(app)))


def need_prefix(app, prefix, timeout=10.0):
    return find_where(app, "something named '%s…'" % prefix, lambda a: (a.name or "").startswith(prefix), timeout)


def login(app, card, password):
    app.find(CONNECTED, timeout=20)
    app.type_into("Tessera", card)
    app.type_into("Password", password)
    app.click("Login", pyatspi.ROLE_PUSH_BUTTON)


def client_login(srv, card, password):
    client = ClubClient(srv)
    try:
        return client.send("login_v2||%s||%s" % (card, password))
    finally:
        client.close()


def as_admin(srv, *requests):
    client = ClubClient(srv)
    try:
        check(client.send("login_v2||%s||%s" % (ADMIN[0], srv.password(ADMIN[0]))) != "no", "admin login")
        return [client.send(r) for r in requests]
    finally:
        client.close()


def record_of(srv, card, password=None):
    client = ClubClient(srv)
    try:
        check(client.send("login_v2||%s||%s" % (card, password or srv.password(card))) != "no", "login " + card)
        return json.loads(client.send("get_all"))
    finally:
        client.close()


def open_area(app, panel, card):
    app.click(panel, pyatspi.ROLE_PUSH_BUTTON, timeout=15, state=pyatspi.STATE_VISIBLE)
    app.click(card, state=pyatspi.STATE_VISIBLE, timeout=15)


def search(app, hint, text):
    field = need(app, hint, pyatspi.ROLE_TEXT)
    field.queryEditableText().setTextContents(text)
    time.sleep(0.4)


def open_row(app, full_name):
    cell = find_where(app, "the row of " + full_name,
                      lambda a: a.getRole() == pyatspi.ROLE_TABLE_CELL and (a.name or "").startswith(full_name))
    tap(cell)


def esci_shown(app):
    """Whether the assistance's "Esci" is on screen; a tree rebuilt under the walk reads as still there."""
    try:
        return bool(all_where(app, lambda a: a.name == "Esci" and a.getRole() == pyatspi.ROLE_PUSH_BUTTON))
    except Exception:  # noqa: BLE001 - an accessible gone mid-walk (GLib.GError)
        return True


def message(app, text, timeout=10.0):
    return need(app, text, timeout=timeout)


def test_administrator_manages_members_and_assists_one():
    srv = server()
    card, first_name = ADMIN
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(profile, "gestione_soci_admin") as app:
            login(app, card, srv.password(card))
            need(app, first_name, timeout=20)
            open_area(app, "Pannello Amministratore", "Gestione Arcieri (Admin)")
            need(app, "Gestione Arcieri")
            need_prefix(app, "Arcieri totali: ")
            shot(app, "gestione-arcieri")

            # Search, then the expired member's sheet.
            m_card, m_name, m_surname = EXPIRED
            search(app, "Cerca per nome, cognome o tessera...", "ricci")
            need(app, "Trovati: 1")
            open_row(app, "Ricci Elena")
            expiry = (datetime.date.today() - datetime.timedelta(days=10)).isoformat()
            cert = need(app, "Certificato Medico: Scaduto da 10 giorni (%s)" % expiry, pyatspi.ROLE_PUSH_BUTTON)
            shot(app, "foglio-azioni")

            # A new date by the picker: the 28th of the month it opens on.
            tap(cert)
            year, month = expiry[:4], int(expiry[5:7])
            day = find_where(app, "the 28th in the picker",
                             lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and (a.name or "").endswith(" " + year)
                             and " 28 " in " %s " % a.name)
            tap(day)
            tap(find_where(app, "the picker's OK", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                           and (a.name or "").replace("_", "").lower() == "ok"))
            new_date = "%s-%02d-28" % (year, month)
            message(app, "Certificato di Elena aggiornato a " + new_date)
            tessere = json.loads(as_admin(srv, "get_tessere")[0])
            check([m_card, m_name, m_surname, new_date] in tessere, "the server's expiry for " + m_card)

            # Roles: "Istruttore" on; her own login then answers "Am_".
            open_row(app, "Ricci Elena")
            app.click("Gestisci Ruoli", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Ruoli di Elena")
            tap(need(app, "Istruttore", pyatspi.ROLE_TOGGLE_BUTTON))
            shot(app, "ruoli")
            app.click("Salva Ruoli", pyatspi.ROLE_PUSH_BUTTON)
            message(app, "Ruoli aggiornati con successo!")
            check(client_login(srv, m_card, srv.password(m_card)) == "Am_", "her codes after the grant")

            # Password reset: the password shown logs in.
            open_row(app, "Ricci Elena")
            app.click("Reimposta Password", pyatspi.ROLE_PUSH_BUTTON)
            password = text_of(need(app, "Password temporanea"))
            check(len(password) >= 8, "a password is shown")
            app.click("Conferma e Salva", pyatspi.ROLE_PUSH_BUTTON)
            message(app, "Password di Elena resettata!")
            check(client_login(srv, m_card, password) == "Am_", "the shown password logs in")

            # A new member: first with a card in use, then corrected.
            app.click("Aggiungi Atleta", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Aggiungi Nuovo Atleta")
            first = text_of(need(app, "Password generata"))
            app.type_into("Nome", "Gino")
            app.type_into("Cognome", "Nuovi")
            app.type_into("Numero Tessera", "100011")
            app.click("Crea Atleta", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Errore: Tessera già presente.\nLa password è stata rigenerata.")
            shot(app, "aggiungi-tessera-in-uso")
            second = text_of(need(app, "Password generata"))
            check(second != first, "the password was generated again")
            field = need(app, "Numero Tessera", pyatspi.ROLE_TEXT)
            field.queryEditableText().setTextContents("900100")
            app.click("Crea Atleta", pyatspi.ROLE_PUSH_BUTTON)
            message(app, "Atleta Gino aggiunto con successo!")
            check(client_login(srv, "900100", second) == "U_", "the new member logs in with the shown password")

            # And away again.
            search(app, "Cerca per nome, cognome o tessera...", "900100")
            open_row(app, "Nuovi Gino")
            app.click("Elimina Atleta", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Conferma Eliminazione")
            confirm = need(app, "Numero di tessera di conferma", pyatspi.ROLE_TEXT)
            confirm.queryEditableText().setTextContents("900100")
            time.sleep(0.3)
            delete = find_where(app, "the dialog's delete button",
                                lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Elimina Atleta"
                                and a.getState().contains(pyatspi.STATE_SENSITIVE))
            shot(app, "elimina")
            tap(delete)
            message(app, "Nuovi rimosso dal sistema.")
            check(client_login(srv, "900100", second) == "no", "the deleted member cannot log in")

            # Assistance: a training created now lands in the member's record, not the officer's.
            a_card, a_name = ASSISTED
            own_before = len(record_of(srv, card)["vet"][1])
            theirs_before = len(record_of(srv, a_card)["vet"][1])
            search(app, "Cerca per nome, cognome o tessera...", a_card)
            open_row(app, "Conti Francesca")
            app.click("Fornisci Assistenza", pyatspi.ROLE_PUSH_BUTTON)
            message(app, "Accesso effettuato come " + a_name, timeout=15)
            need(app, a_name)
            shot(app, "assistenza-home")
            app.click("Allenamenti", pyatspi.ROLE_TOGGLE_BUTTON)
            app.click("Allenamenti Personali", pyatspi.ROLE_PUSH_BUTTON)
            app.click("Nuovo", pyatspi.ROLE_PUSH_BUTTON)
            need(app, "Nuovo Allenamento")
            choose(app, "Tipo di Gara", "Trofeo Pinocchio Invernale")
            tap(need(app, "Score Classico"))
            need(app, "Dettaglio Allenamento")
            wait_for("the training in the member's record",
                     lambda: len(record_of(srv, a_card)["vet"][1]) == theirs_before + 1, 10)
            check(len(record_of(srv, card)["vet"][1]) == own_before, "the officer's record is untouched")
            # Back home, then "Esci".
            for _ in range(4):
                if esci_shown(app):
                    break
                back(app)
                time.sleep(0.6)
            app.click("Esci", pyatspi.ROLE_PUSH_BUTTON, timeout=10)
            try:
                wait_for("assistance to end", lambda: not esci_shown(app), 15)
                app.click("Home", pyatspi.ROLE_TOGGLE_BUTTON)
                need(app, first_name)
            except TestFailure:
                path, _ = app.screenshot("uscita")
                raise TestFailure("assistance did not end (%s); log:\n%s" % (path, app.log()[-3000:]))
            shot(app, "dopo-assistenza")
    finally:
        profile.remove()


def test_athletes_manager_is_refused_deleting_an_administrator_dark():
    srv = server()
    card, first_name = MANAGER
    profile = Profile({"termini_accettati": True, "tema_selezionato": "dark"}, server=srv)
    try:
        with App(profile, "gestione_atleti_scuro") as app:
            login(app, card, srv.password(card))
            need(app, first_name, timeout=20)
            open_area(app, "Area Gestione", "Aggiungi / Rimuovi Atleta")
            need(app, "Gestione Atleti")
            search(app, "Cerca per eliminare...", "rossi")
            shot(app, "gestione-atleti-scuro")
            open_row(app, "Rossi Mario")
            confirm = need(app, "Numero di tessera di conferma", pyatspi.ROLE_TEXT)
            confirm.queryEditableText().setTextContents(ADMIN[0])
            time.sleep(0.3)
            tap(find_where(app, "the dialog's delete button",
                           lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Elimina Atleta"
                           and a.getState().contains(pyatspi.STATE_SENSITIVE)))
            message(app, "Operazione non consentita dal server.")
            shot(app, "rifiuto-scuro")
            check(client_login(srv, ADMIN[0], srv.password(ADMIN[0])) != "no", "the administrator is still there")
    finally:
        profile.remove()


def test_administrator_adds_removes_and_is_refused_a_custom_field():
    srv = server()
    card, first_name = ADMIN
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(profile, "gestione_campi") as app:
            login(app, card, srv.password(card))
            need(app, first_name, timeout=20)
            open_area(app, "Pannello Amministratore", "Gestione Campi e Dati")
            need(app, "Gestione Campi")
            field = need(app, "Nuovo campo per Dati Personali", pyatspi.ROLE_TEXT)
            field.queryEditableText().setTextContents("Taglia, maglia")
            app.click("Aggiungi campo a Dati Personali", pyatspi.ROLE_PUSH_BUTTON)
            message(app, 'Il nome non può contenere ", ".')
            field.queryEditableText().setTextContents("Numero scarpe")
            app.click("Aggiungi campo a Dati Personali", pyatspi.ROLE_PUSH_BUTTON)
            message(app, "Campi aggiornati con successo!")
            base = json.loads(as_admin(srv, "get_base")[0])
            check(list(base["agg"])[-1] == "Numero scarpe", "the new field is last: %s" % list(base["agg"]))
            shot(app, "campi")
            app.click("Elimina Numero scarpe", pyatspi.ROLE_PUSH_BUTTON)
            wait_for("the field gone from the server",
                     lambda: "Numero scarpe" not in json.loads(as_admin(srv, "get_base")[0])["agg"], 10)
            check("Taglia, maglia" not in json.loads(as_admin(srv, "get_base")[0])["agg"], "the refused name")
    finally:
        profile.remove()
