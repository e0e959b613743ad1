"""The installed programs, run from a prefix with the build folder out of reach.

    TIRELLA_BUILD_DIR=PREFIX /usr/bin/python3 tests/install/installed.py [-k SUBSTRING]

Runs inside scripts/gui-session; tests/install/run prepares the prefix and hides build/.
The end-to-end harness serves as is: it starts PREFIX/bin/tirella and PREFIX/bin/tirella-club-server.
Prints PASS/FAIL per test and "INSTALLED-RESULT passed=N failed=M".
"""

import argparse
import os
import sqlite3
import stat
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))

from harness import (App, BINARY, ClubClient, ClubServer, Certificates, Profile, SERVER_BINARY,  # noqa: E402
                     check, run_tests, wait_for)

PREFIX = os.path.dirname(os.path.dirname(BINARY))
APP_ID = "it.tirella.app"


def admin_of(srv):
    return next(card for card, (_, codes) in srv.accounts.items() if "A_" in codes.split(","))


def login(srv, card):
    client = ClubClient(srv)
    reply = client.send("login_v2||%s||%s" % (card, srv.password(card)))
    check(reply not in ("", "no", "No"), "login refused: %r" % reply)
    return client


def run_server(*args):
    return subprocess.run([SERVER_BINARY, *args], capture_output=True, text=True, timeout=60)


def test_installed_program_reaches_the_login_screen_with_its_icon():
    check(BINARY.startswith(PREFIX) and os.path.isfile(BINARY), "no installed program at " + BINARY)
    with ClubServer("127.0.0.16") as srv:
        profile = Profile(server=srv)
        try:
            with App(profile, "installed") as app:
                app.find("Connesso al server. Pronto per il login.", timeout=30)
                app.find("Tessera")
                app.find("Password")
                app.screenshot("login")
                xid = app.xid()
                props = subprocess.run(["xprop", "-id", str(xid), "WM_CLASS", "_NET_WM_ICON"],
                                       capture_output=True, text=True).stdout
                # The dock groups the window with the desktop entry through its class.
                wm_class = next(line for line in props.splitlines() if line.startswith("WM_CLASS"))
                check('"%s"' % APP_ID in wm_class, "WM_CLASS does not name %s: %s" % (APP_ID, wm_class))
                # The icon was found by name in the prefix's hicolor theme.
                check("_NET_WM_ICON(CARDINAL)" in props and "not found" not in props.split("_NET_WM_ICON", 1)[1],
                      "the window has no icon: " + props[-200:])
                with open(app.log_path, "rb") as f:
                    log = f.read().decode("utf-8", "replace")
                check("Impossibile caricare" not in log, "the app library was not found: " + log)
        finally:
            profile.remove()


def test_desktop_entry_names_the_program_and_its_icon_in_the_prefix():
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import GLib, Gtk
    entry = GLib.KeyFile()
    entry.load_from_file(os.path.join(PREFIX, "share/applications/%s.desktop" % APP_ID), GLib.KeyFileFlags.NONE)
    check(entry.get_string("Desktop Entry", "Exec") == "tirella", "Exec is not the program on the PATH")
    icon = entry.get_string("Desktop Entry", "Icon")
    # The prefix's icons before the system's, as the program itself looks them up.
    theme = Gtk.IconTheme.new()
    theme.prepend_search_path(os.path.join(PREFIX, "share/icons"))
    for size, folder in ((48, "48x48"), (256, "256x256")):
        info = theme.lookup_icon(icon, size, 0)
        check(info is not None, "no icon %s at %d in the prefix" % (icon, size))
        where = os.path.join(PREFIX, "share/icons/hicolor", folder, "apps")
        check(info.get_filename().startswith(where), "%d px comes from %s" % (size, info.get_filename()))
        pixbuf = info.load_icon()
        check(pixbuf.get_width() == size and pixbuf.get_height() == size, "%d px icon is not square" % size)
    # The scalable one draws at any size.
    from gi.repository import GdkPixbuf
    svg = os.path.join(PREFIX, "share/icons/hicolor/scalable/apps/%s.svg" % icon)
    pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_size(svg, 512, 512)
    check(pixbuf.get_width() == 512, "the scalable icon does not draw at 512 px")


def test_installed_server_answers_a_login_over_tls():
    with ClubServer("127.0.0.17") as srv:
        client = login(srv, admin_of(srv))
        check(client.send("get_data").strip() != "", "no data stamp after login")
        client.close()


def test_key_file_sets_the_options_and_the_command_line_wins():
    certs = Certificates.get()
    with tempfile.TemporaryDirectory(prefix="tirella-config-") as d:
        conf = os.path.join(d, "server.conf")
        with open(conf, "w") as f:
            f.write("[server]\naddress=127.0.0.18\ncert=%s\nkey=%s\ndb=%s\nsite-port=0\n"
                    % (certs.cert, certs.key, os.path.join(d, "club.sqlite")))
        # The command line's address wins over the file's.
        err = open(os.path.join(d, "err"), "w+")
        proc = subprocess.Popen([SERVER_BINARY, "--config", conf, "--address", "127.0.0.19"],
                                stdout=subprocess.DEVNULL, stderr=err)
        try:
            def listening():
                check(proc.poll() is None, "the server exited: " + open(err.name).read())
                return "Server del club su 127.0.0.19:9181" in open(err.name).read()
            wait_for("the server on 127.0.0.19", listening, 20)
            check(os.path.exists(os.path.join(d, "club.sqlite")), "the key file's database was not used")
        finally:
            proc.terminate()
            proc.wait(10)
        with open(conf, "a") as f:
            f.write("adress=127.0.0.18\n")
        r = run_server("--config", conf)
        check(r.returncode == 2 and "Chiave sconosciuta" in r.stderr and "adress" in r.stderr,
              "a mistyped key was accepted: %d %s" % (r.returncode, r.stderr))
        r = run_server("--config", os.path.join(d, "missing.conf"))
        check(r.returncode == 2, "a missing key file was accepted")


def test_backup_while_a_client_writes_holds_every_acknowledged_write():
    with ClubServer("127.0.0.20") as srv:
        db = os.path.join(srv.dir, "club.sqlite")
        client = login(srv, admin_of(srv))
        acknowledged = []
        stop = threading.Event()
        failure = []

        def writer():
            i = 0
            try:
                while not stop.is_set():
                    reply = client.send("aggiungi_messaggio_bacheca||backup %d||scritto durante la copia" % i)
                    check(reply.isdigit(), "message %d not added: %r" % (i, reply))
                    acknowledged.append("backup %d" % i)
                    i += 1
            except Exception as e:  # reported by the main thread
                failure.append(e)

        thread = threading.Thread(target=writer)
        thread.start()
        try:
            wait_for("writes under way", lambda: len(acknowledged) >= 50 or failure, 30)
            before = list(acknowledged)
            copy = os.path.join(srv.dir, "copia.sqlite")
            r = run_server("--db", db, "--backup", copy)
            check(r.returncode == 0, "backup failed: " + r.stderr)
            during = len(acknowledged) - len(before)
            # The writes went on while the copy was made.
            wait_for("more writes", lambda: len(acknowledged) > len(before) + 20 or failure, 30)
        finally:
            stop.set()
            thread.join(30)
        check(not failure, "the writer failed: %s" % (failure[:1],))
        check(stat.S_IMODE(os.stat(copy).st_mode) == 0o600, "the copy is readable by others")
        check(not os.path.exists(copy + "-wal") and not os.path.exists(copy + ".parziale"),
              "the copy is not one finished file")
        r = run_server("--check", copy)
        check(r.returncode == 0 and "integro" in r.stdout, "the copy fails its check: " + r.stdout + r.stderr)
        con = sqlite3.connect("file:%s?mode=ro" % copy, uri=True)
        titles = {t for (t,) in con.execute("SELECT titolo FROM messaggi")}
        con.close()
        missing = [t for t in before if t not in titles]
        check(not missing, "acknowledged writes missing from the copy: %s" % missing[:5])
        print("  %d writes acknowledged before the backup, %d while it ran, %d in the copy"
              % (len(before), during, len([t for t in titles if t.startswith("backup ")])))
        client.close()


def test_check_says_a_damaged_file_is_damaged():
    with tempfile.TemporaryDirectory(prefix="tirella-check-") as d:
        good = os.path.join(d, "buona.sqlite")
        con = sqlite3.connect(good)
        con.execute("CREATE TABLE t(x TEXT)")
        con.execute("CREATE INDEX t_x ON t(x)")
        con.executemany("INSERT INTO t VALUES (?)", [("riga %d" % i * 20,) for i in range(2000)])
        con.commit()
        con.close()
        r = run_server("--check", good)
        check(r.returncode == 0, "a sound file fails: " + r.stderr)

        damaged = os.path.join(d, "danneggiata.sqlite")
        with open(good, "rb") as f:
            data = bytearray(f.read())
        page = int.from_bytes(data[16:18], "big")
        for n in (3, 7, 11):  # pages of the table and of its index
            data[n * page + 8:n * page + 200] = b"\xa5" * 192
        with open(damaged, "wb") as f:
            f.write(data)
        not_a_db = os.path.join(d, "testo.sqlite")
        with open(not_a_db, "w") as f:
            f.write("questo non è un database\n" * 100)
        for path, what in ((damaged, "damaged"), (not_a_db, "not a database"),
                           (os.path.join(d, "manca.sqlite"), "missing")):
            r = run_server("--check", path)
            check(r.returncode == 1, "%s file: exit %d" % (what, r.returncode))
            check(r.stdout.strip() == "" and r.stderr.strip() != "", "%s file: no message" % what)
        r = run_server("--check", damaged)
        check("danneggiato" in r.stderr, "the damage is not named: " + r.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-k", default="")
    args = parser.parse_args()
    tests = [(name, fn) for name, fn in list(globals().items())
             if name.startswith("test_") and callable(fn) and args.k in name]
    return run_tests(tests, "INSTALLED-RESULT")


if __name__ == "__main__":
    sys.exit(main())
