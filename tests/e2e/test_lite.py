"""Lite mode (Rirovor Adaz) against the sites' stand-in of the reference server: the federation
lookup, a training scored on the table sheet, backup export and import through the desktop's file
dialog, restart straight into Lite, back to the login, deleting everything, a damaged trainings
file and the older preference key. The club server gets no command from Lite."""

import datetime
import json
import os
import time

import pyatspi

from harness import App, back, check, file_dialog, find_where, Profile, shared_server, shot, tap, wait_for


def server():
    return shared_server("127.0.0.8")


def documents(profile):
    return os.path.join(profile.dir, "Documents")


def trainings_file(profile):
    return os.path.join(documents(profile), "lite_trainings.json")


def shown(app, name):
    return pyatspi.findDescendant(
        app.window(), lambda a: a is not None and a.name == name and a.getState().contains(pyatspi.STATE_SHOWING)) \
        is not None


def accept_terms(app):
    app.find("Informativa e Termini")
    app.click("Accetto la Privacy Policy")
    app.click("Accetto i Termini di Utilizzo")
    app.click("OK", pyatspi.ROLE_PUSH_BUTTON)


def message(app, text, timeout=20):
    app.find(text, timeout=timeout)


def open_drawer(app):
    app.click("Impostazioni Lite", pyatspi.ROLE_PUSH_BUTTON)
    app.find("Esporta Backup", pyatspi.ROLE_PUSH_BUTTON)


def light_and_dark(app, label):
    """A screenshot in each theme, back to light."""
    shot(app, label + "-light")
    app.click("Impostazioni Lite", pyatspi.ROLE_PUSH_BUTTON)
    app.click("Scuro", pyatspi.ROLE_TOGGLE_BUTTON)
    app.press("Escape")
    shot(app, label + "-dark")
    app.click("Impostazioni Lite", pyatspi.ROLE_PUSH_BUTTON)
    app.click("Chiaro", pyatspi.ROLE_TOGGLE_BUTTON)
    app.press("Escape")


def test_lite_journey_lookup_training_backup_restart():
    srv = server()
    profile = Profile(server=srv)
    today = datetime.date.today().strftime("%d/%m/%Y")
    backup = os.path.join(profile.dir, "mio_backup.BKDezozirAravuLite")
    try:
        with App(profile, "lite_journey") as app:
            app.click("Rirovor Adaz", pyatspi.ROLE_PUSH_BUTTON, timeout=20)
            accept_terms(app)
            app.find("Rirovor Adaz - Accesso", timeout=10)
            commands_before = len(srv.requests())
            shot(app, "access")

            # An unknown number, then the demo athlete whose name sits in a link.
            app.type_into("Numero di Tessera", "4242", role=pyatspi.ROLE_TEXT)
            app.click("Accedi", pyatspi.ROLE_PUSH_BUTTON)
            message(app, "Numero di tessera non trovato o errato. Riprova.")
            shot(app, "unknown-card")
            field = app.find("Numero di Tessera", pyatspi.ROLE_TEXT)
            field.queryEditableText().setTextContents("1001")
            app.click("Accedi", pyatspi.ROLE_PUSH_BUTTON)
            app.find("ROSSI MARIO", timeout=20)
            app.find("08/123 ARCIERI TIRELLA")
            app.find("Tessera: 1001")
            app.find("Statistiche Gare (Totale: 12)", timeout=20)
            light_and_dark(app, "home")
            open_drawer(app)
            shot(app, "drawer")
            app.press("Escape")

            # The calendar: a region's results, and a read-only detail without "Iscrizioni".
            app.click("Gare", pyatspi.ROLE_TOGGLE_BUTTON)
            app.click("Lombardia", pyatspi.ROLE_PUSH_BUTTON, timeout=10)
            app.find("Gare Lombardia", timeout=15)
            tap(find_where(app, "a Milan competition", lambda a: (a.name or "").startswith("Milano"), 15))
            find_where(app, "the organiser", lambda a: (a.name or "").startswith("Società Organizzatrice"), 15)
            time.sleep(1)
            check(not shown(app, "Conferma Iscrizione"), "the Lite detail offers a registration")
            shot(app, "competition-detail")
            back(app)
            app.find("Gare Lombardia", timeout=10)
            back(app)
            app.find("Lombardia", pyatspi.ROLE_PUSH_BUTTON, timeout=10)

            # A Targa training, scored on the 6 x 6 sheet.
            app.click("Allenamenti", pyatspi.ROLE_TOGGLE_BUTTON)
            app.find("I Tuoi Allenamenti")
            combo = app.find("Tipo di allenamento", pyatspi.ROLE_COMBO_BOX)
            tap(combo)
            app.click("Targa", pyatspi.ROLE_MENU_ITEM)
            app.click("Aggiungi", pyatspi.ROLE_PUSH_BUTTON)
            row = "%s - scoreT, In corso..." % today
            app.find(row, timeout=10)
            shot(app, "trainings")
            wait_for("the trainings file", lambda: os.path.exists(trainings_file(profile)), 10)
            app.tab_to(row)
            app.press("Return")
            app.find("Freccia 1 di 36", timeout=15)
            app.tab_to("Volée 1, freccia 1")
            for k in ("9", "8", "7"):
                app.press(k)
                time.sleep(0.15)
            app.find("Freccia 4 di 36")
            shot(app, "sheet")
            app.press("Escape")
            app.find("%s - scoreT, Totale: 24" % today, timeout=15)

            # Export through the desktop's save dialog.
            app.click("Home", pyatspi.ROLE_TOGGLE_BUTTON)
            open_drawer(app)
            app.click("Esporta Backup", pyatspi.ROLE_PUSH_BUTTON)
            file_dialog(app, backup)
            message(app, "Backup salvato con successo!")
            check(os.path.exists(backup), "no backup at %s" % backup)

            # Delete the training, then import the backup: the preview, then the row again.
            app.click("Allenamenti", pyatspi.ROLE_TOGGLE_BUTTON)
            app.click("Elimina %s - scoreT" % today, pyatspi.ROLE_PUSH_BUTTON)
            app.find("Vuoi eliminare questo allenamento?")
            shot(app, "delete-dialog")
            app.click("Elimina", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Nessun allenamento salvato.", timeout=10)
            app.click("Home", pyatspi.ROLE_TOGGLE_BUTTON)
            open_drawer(app)
            app.click("Importa Backup", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Importa Dati")
            shot(app, "import-dialog")
            app.click("Scegli File", pyatspi.ROLE_PUSH_BUTTON)
            file_dialog(app, backup)
            app.find("Il backup contiene 1 allenamento (del %s)." % today, timeout=15)
            shot(app, "restore-preview")
            app.click("Ripristina", pyatspi.ROLE_PUSH_BUTTON)
            message(app, "Dati ripristinati con successo da file!")
            app.click("Allenamenti", pyatspi.ROLE_TOGGLE_BUTTON)
            app.find("%s - scoreT, Totale: 24" % today)
            check(len(srv.requests()) == commands_before, "Lite sent commands to the club server: %s"
                  % srv.requests()[commands_before:])

        # A restart opens Lite without asking for the remote configuration.
        site_before = len(srv.site_requests())
        commands_before = len(srv.requests())
        with App(profile, "lite_restart") as app:
            app.find("ROSSI MARIO", timeout=20)
            check(not any(r.startswith("/app_config.json") for r in srv.site_requests()[site_before:]),
                  "Lite asked for the remote configuration: %s" % srv.site_requests()[site_before:])
            open_drawer(app)
            app.click("Torna al Login", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Login", pyatspi.ROLE_PUSH_BUTTON, timeout=15)
            time.sleep(3)
            check(shown(app, "Login") and not shown(app, "ROSSI MARIO"), "the login screen did not stay")
            shot(app, "back-to-login")
            check(len(srv.requests()) == commands_before, "commands reached the club server: %s"
                  % srv.requests()[commands_before:])

            # Back into Lite, and delete everything.
            app.click("Rirovor Adaz", pyatspi.ROLE_PUSH_BUTTON)
            app.find("ROSSI MARIO", timeout=15)
            open_drawer(app)
            app.click("Elimina Tutto ed Esci", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Vuoi davvero eliminare tutti i dati salvati su questo dispositivo?")
            shot(app, "delete-all")
            app.click("Elimina", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Benvenuto in Rirovor Adaz", timeout=10)
            check(not os.path.exists(trainings_file(profile)), "the trainings file is still there")
            check("lite_tessera" not in profile.preferences(), "the profile is still stored")
    finally:
        profile.remove()


def test_lite_damaged_file_and_older_key_at_start():
    srv = server()
    damaged = '[{"link": "https://x/scoreT.php", "type": "scoreT", "date": "01/02/20'
    profile = Profile(server=srv, preferences={"termini_accettati": True, "lite_tessera": "1010",
                                               "lite_nome": "D'ANGELO NICCOLÒ", "lite_societa": "CITTÀ"})
    os.makedirs(documents(profile))
    with open(trainings_file(profile), "w", encoding="utf-8") as f:
        f.write(damaged)
    try:
        with App(profile, "lite_damaged") as app:
            app.find("D'ANGELO NICCOLÒ", timeout=20)
            msg = find_where(app, "the damaged-file message",
                             lambda a: (a.name or "").startswith("Il file degli allenamenti non era leggibile"), 20)
            shot(app, "damaged-file")
            aside = msg.name.split(" come ", 1)[1].rstrip(".")
            with open(os.path.join(documents(profile), aside), encoding="utf-8") as f:
                check(f.read() == damaged, "the damaged file was changed")
            check(not os.path.exists(trainings_file(profile)), "the damaged file is still in place")

        # The older key: moved into the file once, then gone from the preferences.
        prefs = profile.preferences()
        older = [{"link": "https://x/score18.php", "type": "score18", "date": "03/03/2023", "total": "540"}]
        prefs["lite_trainings"] = json.dumps(older)
        with open(profile.preferences_path, "w", encoding="utf-8") as f:
            json.dump(prefs, f)
        with App(profile, "lite_older_key") as app:
            app.click("Allenamenti", pyatspi.ROLE_TOGGLE_BUTTON, timeout=20)
            app.find("03/03/2023 - score18, Totale: 540", timeout=10)
            wait_for("the key removed", lambda: "lite_trainings" not in profile.preferences(), 10)
            with open(trainings_file(profile), encoding="utf-8") as f:
                check(json.load(f) == older, "the file does not hold the older trainings")
    finally:
        profile.remove()


def test_lite_manual_data_at_360_wide():
    srv = server()
    profile = Profile(server=srv, preferences={"termini_accettati": True})
    try:
        with App(profile, "lite_manual") as app:
            win = app.xid()
            os.system("xdotool windowsize %s 360 740" % win)
            app.click("Rirovor Adaz", pyatspi.ROLE_PUSH_BUTTON, timeout=20)
            app.click("Inserisci", pyatspi.ROLE_PUSH_BUTTON, timeout=10)
            app.find("Dati base Rirovor Adaz")
            shot(app, "manual-dialog")
            app.type_into("Congome e Nome", " Mario ", role=pyatspi.ROLE_TEXT)
            app.press("Return")
            app.find("Tessera: Tessera Sconosciuta", timeout=10)
            app.find("Società non definita")
            shot(app, "home-360")
            check(profile.preferences().get("lite_nome") == " Mario ", "name %r" % profile.preferences())
    finally:
        profile.remove()
