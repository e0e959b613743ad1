"""Drives the real tirella binary through the accessibility tree, as a person would.

Runs with Debian's /usr/bin/python3 (pyatspi and GObject introspection come from Debian's
packages), inside scripts/gui-session (Xvfb, session bus, accessibility bus, keyring).
"""

import atexit
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GLib  # noqa: E402
import pyatspi  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("TIRELLA_BUILD_DIR", os.path.join(ROOT, "build"))
BINARY = os.path.join(BUILD_DIR, "bin", "tirella")
SERVER_BINARY = os.path.join(BUILD_DIR, "bin", "tirella-club-server")
SHOTS_DIR = os.path.join(BUILD_DIR, "e2e-screenshots")

LIGHT_PAGE = (0xED, 0xED, 0xED)
DARK_PAGE = (0x2C, 0x2C, 0x2C)
BLACK = (0, 0, 0)


class TestFailure(AssertionError):
    pass


def check(cond, message):
    if not cond:
        raise TestFailure(message)


def wait_for(what, fn, timeout=15.0, interval=0.1):
    """Polls fn until it returns something truthy; fails with `what` after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        try:
            value = fn()
        except GLib.GError as e:
            # An accessible that went away while it was read (a list rebuilt under the walk): the
            # next poll reads the new one. Anything else is a real failure.
            if "does not exist" not in str(e) and "timeout from dbind" not in str(e):
                raise
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise TestFailure("time-out waiting for " + what)
        time.sleep(interval)


def _display():
    display = Gdk.Display.get_default()
    if display is None:
        display = Gdk.Display.open(os.environ["DISPLAY"])
    return display


def root_window():
    return _display().get_default_screen().get_root_window()


def grab(x, y, width, height):
    """The screen's pixels in the rectangle, as a GdkPixbuf."""
    return Gdk.pixbuf_get_from_window(root_window(), x, y, width, height)


def pixel(pixbuf, x, y):
    n = pixbuf.get_n_channels()
    data = pixbuf.get_pixels()
    offset = y * pixbuf.get_rowstride() + x * n
    return tuple(data[offset:offset + 3])


def colour_share(pixbuf, rgb, step=8):
    """Share of sampled pixels (every step-th in both directions) that have exactly this colour."""
    hits = total = 0
    for y in range(0, pixbuf.get_height(), step):
        for x in range(0, pixbuf.get_width(), step):
            total += 1
            hits += pixel(pixbuf, x, y) == rgb
    return hits / total if total else 0.0


def x_geometry(xid):
    """(x, y, width, height) of an X window, mapped or not."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(xid)],
                         capture_output=True, text=True).stdout
    f = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(f.get("X", 0)), int(f.get("Y", 0)), int(f.get("WIDTH", 0)), int(f.get("HEIGHT", 0))


def _terminate(proc):
    """SIGTERM, then SIGKILL after 10 s: the way both the program and the server are stopped."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Profile:
    """A fresh HOME and XDG tree for one or more starts of the app."""

    def __init__(self, preferences=None, support_site="https://127.0.0.1:9",
                 federation_site="https://127.0.0.1:9", ca_file=None, server=None):
        if server is not None:
            support_site = federation_site = server.site
            ca_file = server.certs.ca
        self.support_site = support_site
        self.federation_site = federation_site
        self.ca_file = ca_file
        self.dir = tempfile.mkdtemp(prefix="tirella-e2e-")
        self.data_home = os.path.join(self.dir, "data")
        self.config_home = os.path.join(self.dir, "config")
        os.makedirs(os.path.join(self.data_home, "tirella"))
        os.makedirs(self.config_home)
        if preferences is not None:
            with open(self.preferences_path, "w", encoding="utf-8") as f:
                json.dump(preferences, f)

    @property
    def preferences_path(self):
        return os.path.join(self.data_home, "tirella", "preferenze.json")

    def preferences(self):
        try:
            with open(self.preferences_path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def env(self):
        env = dict(os.environ)
        env.update({
            "HOME": self.dir,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
            # Tests reach no site outside this machine: a closed loopback port unless a test
            # starts its own server and says otherwise.
            "TIRELLA_SUPPORT_SITE": self.support_site,
            "TIRELLA_FEDERATION_SITE": self.federation_site,
        })
        if self.ca_file:
            env["TIRELLA_CA_FILE"] = self.ca_file
        return env

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class App:
    """One running tirella process."""

    def __init__(self, profile, test_name, args=()):
        self.profile = profile
        self.test_name = test_name
        self.step = 0
        self.log_path = os.path.join(profile.dir, "tirella-%d.log" % time.monotonic_ns())
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([BINARY, *args], env=profile.env(), stdout=self._log,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self._app = None

    # -- X11 side --------------------------------------------------------------------------
    def xid(self, timeout=15.0):
        """The X window of the top-level (it exists, unmapped, before the first frame)."""
        def find():
            self._check_alive()
            out = subprocess.run(["xdotool", "search", "--pid", str(self.proc.pid), "--name", "^tirella$"],
                                 capture_output=True, text=True).stdout.split()
            # GTK's small client-leader window carries the same name: take the largest.
            sized = [(w * h, xid) for xid in out for (_, _, w, h) in [x_geometry(xid)] if w >= 100]
            return max(sized)[1] if sized else None
        return int(wait_for("the window of pid %d" % self.proc.pid, find, timeout, 0.005))

    def geometry(self):
        """(x, y, width, height) of the window on the screen, from its accessible frame."""
        ext = self.window().queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return ext.x, ext.y, ext.width, ext.height

    def screenshot(self, label):
        """Saves the window's pixels as build/e2e-screenshots/<test>/<NN>-<label>.png."""
        self.step += 1
        x, y, w, h = self.geometry()
        shot = grab(x, y, w, h)
        return self.save(shot, label), shot

    def save(self, pixbuf, label):
        directory = os.path.join(SHOTS_DIR, self.test_name)
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, "%02d-%s.png" % (self.step, label))
        pixbuf.savev(path, "png", [], [])
        return path

    # -- accessibility side -------------------------------------------------------------------
    def accessible_app(self, timeout=15.0):
        def find():
            self._check_alive()
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == self.proc.pid:
                        return app
                except Exception:  # an application that just left the bus
                    continue
            return None
        if self._app is None:
            self._app = wait_for("pid %d on the accessibility bus" % self.proc.pid, find, timeout, 0.1)
        return self._app

    def window(self, timeout=15.0):
        def find():
            app = self.accessible_app(timeout)
            for i in range(app.childCount):
                child = app.getChildAtIndex(i)
                if child is not None and child.getRole() == pyatspi.ROLE_FRAME and \
                        child.getState().contains(pyatspi.STATE_SHOWING):
                    return child
            return None
        return wait_for("a shown window of pid %d" % self.proc.pid, find, timeout, 0.1)

    def find(self, name, role=None, timeout=10.0, state=pyatspi.STATE_SHOWING):
        """The first accessible with this name (and role) in this state, waited for.

        Widgets of a scrolled page that lie outside its view are not "showing"; pass
        state=pyatspi.STATE_VISIBLE to reach them.
        """
        def pred(acc):
            return acc is not None and acc.name == name and (role is None or acc.getRole() == role) \
                and acc.getState().contains(state)
        return wait_for("'%s' on screen" % name,
                        lambda: pyatspi.findDescendant(self.window(), pred), timeout, 0.2)

    def find_containing(self, part, timeout=10.0):
        """The first showing accessible whose name contains this text, waited for."""
        def pred(acc):
            return acc is not None and part in (acc.name or "") and acc.getState().contains(pyatspi.STATE_SHOWING)
        return wait_for("a text with '%s' on screen" % part,
                        lambda: pyatspi.findDescendant(self.window(), pred), timeout, 0.2)

    def click(self, name, role=None, timeout=10.0, state=pyatspi.STATE_SHOWING):
        acc = self.find(name, role, timeout, state)
        action = acc.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("click", "press", "activate", "toggle"):
                action.doAction(i)
                return acc
        raise TestFailure("'%s' has no click action" % name)

    def type_into(self, name, text, timeout=10.0, role=None):
        # A field and the label above it often share the name: without a role, the editable one.
        if role is None:
            acc = find_where(self, "an editable '%s'" % name, lambda a: a.name == name and editable_text(a), timeout)
        else:
            acc = self.find(name, role, timeout=timeout)
        editable = acc.queryEditableText()
        editable.setTextContents(text)
        return acc

    # -- keyboard: keys go in through the X server, the accessibility tree only watches ---------
    def keyboard(self):
        """Gives the window the X input focus (there is no window manager to do it), once."""
        if not getattr(self, "_keyboard", False):
            xid = self.xid()
            subprocess.run(["xdotool", "windowfocus", str(xid)], check=True)
            wait_for("the window to take the keyboard",
                     lambda: self.window().getState().contains(pyatspi.STATE_ACTIVE), 10, 0.05)
            self._keyboard = True

    def press(self, *keys, delay_ms=60):
        """Presses keys as xdotool names them: "Tab", "shift+Tab", "Return", "Escape", "9", "BackSpace"."""
        self.keyboard()
        subprocess.run(["xdotool", "key", "--delay", str(delay_ms), *keys], check=True)

    def type_text(self, text, delay_ms=40):
        """Types text into whatever has the focus."""
        self.keyboard()
        subprocess.run(["xdotool", "type", "--delay", str(delay_ms), text], check=True)

    def focused(self):
        """The accessible that holds the keyboard focus, or None."""
        def pred(acc):
            return acc is not None and acc.getState().contains(pyatspi.STATE_FOCUSED)
        try:
            return pyatspi.findDescendant(self.window(), pred)
        except Exception:  # a widget that went while the tree was walked
            return None

    def focused_name(self):
        acc = self.focused()
        return acc.name if acc is not None else None

    def wait_focus(self, name, timeout=5.0):
        """Waits until the control named `name` has the focus; fails naming where the focus is."""
        end = time.monotonic() + timeout
        while True:
            acc = self.focused()
            if acc is not None and acc.name == name:
                return acc
            if time.monotonic() > end:
                raise TestFailure("the focus is on %r, not on %r" % (acc.name if acc else None, name))
            time.sleep(0.05)

    def focus_overlay(self):
        """The dialog, sheet or drawer-like overlay (dialog role) the focus is inside, or None."""
        acc = self.focused()
        while acc is not None:
            if acc.getRole() == pyatspi.ROLE_DIALOG:
                return acc
            acc = acc.parent
        return None

    def tab_to(self, name, limit=40, key="Tab"):
        """Presses Tab (or `key`) until the control named `name` has the focus."""
        if self.focused_name() == name:
            return self.focused()
        seen = []
        for _ in range(limit):
            before = self.focused_name()
            self.press(key)
            # The focus moves once the program handled the key: wait for it, briefly.
            end = time.monotonic() + 1.0
            current = self.focused_name()
            while current == before and current != name and time.monotonic() < end:
                time.sleep(0.03)
                current = self.focused_name()
            if current == name:
                return self.focused()
            seen.append(current)
        raise TestFailure("%s never reached %r; the focus went through %s" % (key, name, seen))

    # -- process ---------------------------------------------------------------------------
    def _check_alive(self):
        if self.proc.poll() is not None:
            raise TestFailure("tirella exited with status %s; log:\n%s" % (self.proc.returncode, self.log()))

    def log(self):
        self._log.flush()
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()[-4000:]

    def quit(self):
        _terminate(self.proc)
        self._log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.quit()


def watch_first_frames(app, points, settle=1.5, timeout=20.0):
    """Samples the given window-relative points from the moment the window maps.

    Returns the list of samples (each a tuple of colours, one per point) taken until `settle`
    seconds after the first sample that is not all black (before the window is mapped the screen
    under it is black), and a screenshot of the window taken right after that first frame.
    """
    ox, oy, _, _ = x_geometry(app.xid(timeout))
    root = root_window()
    samples = []
    first_shot = None
    first_at = None
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        sample = []
        for (px, py) in points:
            pb = Gdk.pixbuf_get_from_window(root, ox + px, oy + py, 1, 1)
            sample.append(pixel(pb, 0, 0) if pb is not None else BLACK)
        sample = tuple(sample)
        if first_at is None and any(c != BLACK for c in sample):
            first_at = time.monotonic()
            first_shot = grab(ox, oy, 1280, 720)
        if first_at is not None:
            samples.append(sample)
            if time.monotonic() - first_at > settle:
                break
        else:
            app._check_alive()
    check(first_at is not None, "the window never showed a frame")
    return samples, first_shot


class Certificates:
    """A local CA and a server certificate for localhost and 127.0.0.1 to 127.0.0.20, made once."""

    _made = None

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tirella-e2e-certs-")
        d = self.dir
        self.ca = os.path.join(d, "ca.pem")
        self.cert = os.path.join(d, "server.pem")
        self.key = os.path.join(d, "server.key")
        run = lambda *cmd: subprocess.run(cmd, check=True, capture_output=True, cwd=d)
        run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-days", "2", "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Tirella e2e CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        san = "subjectAltName=DNS:localhost," + ",".join("IP:127.0.0.%d" % i for i in range(1, 21))
        with open(os.path.join(d, "server.ext"), "w") as f:
            f.write(san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        run("openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost")
        run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-out", "server.pem", "-extfile", "server.ext")

    @classmethod
    def get(cls):
        if cls._made is None:
            cls._made = Certificates()
        return cls._made


class ClubServer:
    """A tirella-club-server with the demo club and its sites' stand-in, on a loopback address.

    The stand-in's remote configuration can be switched while it runs (configure()); the server
    logs the command word of each request (requests()).
    """

    def __init__(self, address="127.0.0.11"):
        self.certs = Certificates.get()
        self.address = address
        self.dir = tempfile.mkdtemp(prefix="tirella-e2e-server-")
        self.config_path = os.path.join(self.dir, "app_config.json")
        self.request_log = os.path.join(self.dir, "richieste.log")
        self.configure()
        self._err = open(os.path.join(self.dir, "server.err"), "w+b")
        self._launch(["--seed", "demo"])
        # The accounts come first on stdout ("card password codes"), then the address line on stderr.
        self.accounts = {}
        self.site = None

        def ready():
            if self.proc.poll() is not None:
                raise TestFailure("tirella-club-server exited: " + self.stderr())
            m = None
            for line in self.stderr().splitlines():
                if ", sito su " in line:
                    m = line.split(", sito su ", 1)[1].strip()
            return m
        self.site = wait_for("the club server to start", ready, 30, 0.05)
        for line in self.proc.stdout:
            parts = line.split()
            if len(parts) == 3:
                self.accounts[parts[0]] = (parts[1], parts[2])
            if len(self.accounts) == 12:
                break

    def _launch(self, extra):
        self.proc = subprocess.Popen(
            [SERVER_BINARY, "--address", self.address, "--cert", self.certs.cert, "--key", self.certs.key,
             "--db", os.path.join(self.dir, "club.sqlite"), "--site-port", "auto",
             "--config-sito", self.config_path, "--log-richieste", self.request_log,
             # Few hash iterations: the suite logs in many times and the count is not under test.
             "--iterazioni-password", "1000", *extra],
            stdout=subprocess.PIPE, stderr=self._err, stdin=subprocess.DEVNULL, text=True)

    def halt(self):
        """Stops the server process and keeps its data, as a server going down for a while."""
        _terminate(self.proc)

    def resume(self):
        """Starts the server again on the same address and data (members and passwords kept)."""
        self._err.seek(0)
        self._err.truncate()
        self._launch([])
        wait_for("the club server to start again",
                 lambda: ", sito su " in self.stderr() or self.proc.poll() is not None, 30, 0.05)
        check(self.proc.poll() is None, "tirella-club-server exited: " + self.stderr())

    def stderr(self):
        self._err.flush()
        with open(self._err.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def password(self, card):
        return self.accounts[card][0]

    def configure(self, **keys):
        """Rewrites the stand-in's remote configuration (manutenzione, versione_minima, messaggio)."""
        tmp = self.config_path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(keys, f)
        os.replace(tmp, self.config_path)

    def requests(self):
        """The command words logged so far, in order, as (connection number, word)."""
        return [(n, w) for n, w, _ in self.timed_requests()]

    def timed_requests(self):
        """As requests(), with the arrival time in ms (monotonic clock): (connection, word, ms)."""
        try:
            with open(self.request_log, encoding="utf-8") as f:
                return [(p[0], p[1], float(p[2])) for p in (line.split() for line in f) if len(p) == 3]
        except OSError:
            return []

    def site_requests(self):
        """Path and query of each request the sites' stand-in got, in order."""
        try:
            with open(self.request_log + ".sito", encoding="utf-8") as f:
                return [line.rstrip("\n") for line in f]
        except OSError:
            return []

    def stop(self):
        _terminate(self.proc)
        self._err.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class ClubClient:
    """A second connection to the club server, speaking its framing: 4-byte big-endian length + UTF-8."""

    def __init__(self, server):
        import socket
        import ssl
        ctx = ssl.create_default_context(cafile=server.certs.ca)
        raw = socket.create_connection((server.address, 9181), timeout=10)
        self.sock = ctx.wrap_socket(raw, server_hostname=server.address)
        self.pushes = []

    def _read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise TestFailure("the club server closed the connection")
            data += chunk
        return data

    def send(self, text):
        body = text.encode("utf-8")
        self.sock.sendall(len(body).to_bytes(4, "big") + body)
        while True:
            n = int.from_bytes(self._read_exact(4), "big")
            reply = self._read_exact(n).decode("utf-8")
            if reply.startswith("modifica_dati||"):
                self.pushes.append(reply[15:])
                continue
            return reply

    def close(self):
        self.sock.close()


class LinkProxy:
    """Stands between the program and a club server, frame by frame, on its own loopback address
    (point the stand-in's "host" at it). Everything passes unchanged unless a test says otherwise:
    `replies[word]` is given to the program instead of the server's reply to that command word,
    a word in `cut_at` drops the link before the request reaches the server and refuses new links
    (the server gone) until `restore()`. `words` lists the command words the program sent."""

    def __init__(self, server, address):
        import asyncio
        import ssl
        import threading
        self.server = server
        self.address = address
        self.replies = {}
        self.cut_at = set()
        self.refusing = False
        self.words = []
        self._links = set()
        self._asyncio = asyncio
        self._to_program = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._to_program.load_cert_chain(server.certs.cert, server.certs.key)
        self._to_server = ssl.create_default_context(cafile=server.certs.ca)
        self._loop = asyncio.new_event_loop()
        started = threading.Event()

        def run():
            asyncio.set_event_loop(self._loop)
            self._listener = self._loop.run_until_complete(
                asyncio.start_server(self._serve, address, 9181, ssl=self._to_program))
            started.set()
            self._loop.run_forever()
        threading.Thread(target=run, daemon=True).start()
        check(started.wait(10), "the link proxy on %s did not start" % address)

    @staticmethod
    async def _frame(reader):
        try:
            head = await reader.readexactly(4)
            return await reader.readexactly(int.from_bytes(head, "big"))
        except (OSError, EOFError):  # closed, reset, or cut mid-frame
            return None

    async def _serve(self, reader, writer):
        asyncio = self._asyncio
        if self.refusing:
            writer.transport.abort()
            return
        try:
            up_reader, up_writer = await asyncio.open_connection(
                self.server.address, 9181, ssl=self._to_server, server_hostname=self.server.address)
        except OSError:
            writer.transport.abort()
            return
        link = (writer, up_writer)
        self._links.add(link)
        answers = []  # per request in flight: the reply to give instead of the server's, or None

        async def from_program():
            while True:
                frame = await self._frame(reader)
                if frame is None:
                    return
                word = frame.split(b"||", 1)[0].decode("utf-8", "replace")
                self.words.append(word)
                if word in self.cut_at:
                    self.refusing = True
                    return
                answers.append(self.replies.get(word))
                up_writer.write(len(frame).to_bytes(4, "big") + frame)

        async def from_server():
            while True:
                frame = await self._frame(up_reader)
                if frame is None:
                    return
                if not frame.startswith(b"modifica_dati||") and answers:
                    instead = answers.pop(0)
                    if instead is not None:
                        frame = instead.encode("utf-8")
                writer.write(len(frame).to_bytes(4, "big") + frame)

        tasks = [asyncio.ensure_future(from_program()), asyncio.ensure_future(from_server())]
        await asyncio.wait(tasks, return_when=asyncio.FIRST_COMPLETED)
        for t in tasks:
            t.cancel()
        self._links.discard(link)
        writer.transport.abort()
        up_writer.transport.abort()

    def restore(self):
        """Links are accepted and passed on again."""
        self.cut_at.clear()
        self.refusing = False

    def stop(self):
        def close():
            self._listener.close()
            for w, up in list(self._links):
                w.transport.abort()
                up.transport.abort()
            self._loop.stop()
        self._loop.call_soon_threadsafe(close)


_proxies = {}


def set_birthday_today(server, card):
    """From a second connection, makes today the member's birthday: the server pushes the change to
    his open sessions, whose home page then greets him ("Buon Compleanno!")."""
    import datetime
    client = ClubClient(server)
    try:
        check(client.send("login_v2||%s||%s" % (card, server.password(card))) == "U_", "second login")
        record = json.loads(client.send("get_all"))
        today = datetime.date.today()
        birthday = "%02d/%02d/1990" % (today.day, today.month)
        stamp = client.send("set_dp||%s||%s||%s" % (record.get("mano", "Destro"), birthday,
                                                     json.dumps(record.get("agg", {}))))
        check(stamp != "no", "set_dp refused")
    finally:
        client.close()


def shared_proxy(server, address):
    """One link proxy per address for the whole run, in front of `server`; a test starts it clean."""
    if address not in _proxies:
        _proxies[address] = LinkProxy(server, address)
        atexit.register(_proxies[address].stop)
    proxy = _proxies[address]
    proxy.replies.clear()
    proxy.restore()
    return proxy


# -- a person's reading of the screen, shared by the journeys --------------------------------------

_shared_servers = {}


def shared_server(address):
    """One demo club per address for the whole run (seeding costs a second); tests use their own members."""
    if address not in _shared_servers:
        _shared_servers[address] = ClubServer(address)
        atexit.register(_shared_servers[address].stop)
    return _shared_servers[address]


def showing(acc):
    return acc is not None and acc.getState().contains(pyatspi.STATE_SHOWING)


def editable_text(acc):
    try:
        acc.queryEditableText()
        return True
    except NotImplementedError:
        return False


def find_where(app, what, pred, timeout=10.0):
    return wait_for(what, lambda: pyatspi.findDescendant(app.window(), lambda a: showing(a) and pred(a)), timeout,
                    0.2)


def all_where(app, pred):
    return pyatspi.findAllDescendants(app.window(), lambda a: showing(a) and pred(a))


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True)


def centre(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


def tap(acc):
    """Its click action when it has one, else a mouse click on its middle."""
    try:
        action = acc.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("click", "press", "activate", "toggle"):
                action.doAction(i)
                return
    except NotImplementedError:
        pass
    x, y = centre(acc)
    xdotool("mousemove", x, y)
    time.sleep(0.05)
    xdotool("click", 1)


def file_dialog(app, path):
    """The desktop's file dialog (open or save): type the path into its location or name field and
    confirm it. The dialog is found by its accessible role first, so a dialog of our own that was
    already open (the one whose button asked for the file) is never taken for it."""
    def chooser_title():
        acc_app = app.accessible_app()
        for i in range(acc_app.childCount):
            top = acc_app.getChildAtIndex(i)
            if top is not None and showing(top) and (top.getRole() == pyatspi.ROLE_FILE_CHOOSER or
                                                     pyatspi.findDescendant(
                                                         top, lambda a: a.getRole() == pyatspi.ROLE_FILE_CHOOSER)):
                return [top.name or ""]
        return None
    title = wait_for("the file dialog", chooser_title, 15, 0.2)[0]
    pattern = "^%s$" % re.escape(title) if title else "."

    def dialog():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid),
                              "--name", pattern], capture_output=True, text=True).stdout.split()
        main = str(app.xid())
        others = [w for w in out if w != main]
        return others[-1] if others else None
    win = wait_for("the file dialog's window", dialog, 15, 0.2)
    time.sleep(0.8)
    subprocess.run(["xdotool", "windowfocus", "--sync", win], check=False)
    time.sleep(0.3)
    xdotool("key", "--clearmodifiers", "ctrl+l")
    time.sleep(0.3)
    xdotool("key", "--clearmodifiers", "ctrl+a")
    xdotool("type", "--delay", "20", path)
    time.sleep(0.3)
    xdotool("key", "Return")
    # A Return taken by the location bar's completion leaves the dialog open: press it again.
    for attempt in range(8):
        time.sleep(1.5)
        if dialog() != win:
            return
        if attempt % 2:  # a loaded machine may still be closing it: every other turn only waits
            subprocess.run(["xdotool", "windowfocus", "--sync", win], check=False)
            xdotool("key", "Return")
    check(dialog() != win, "the file dialog stays open")


def write_pdf(path, text):
    """A one-page A4 PDF with one line of text (pycairo; ImageMagick's policy refuses to write PDFs)."""
    import cairo
    surface = cairo.PDFSurface(path, 595, 842)
    cr = cairo.Context(surface)
    cr.set_font_size(24)
    cr.move_to(60, 100)
    cr.show_text(text)
    cr.show_page()
    surface.finish()
    return path


def back(app):
    """The title bar's back arrow (named by the toolkit, in the desktop's language)."""
    tap(find_where(app, "the back button",
                   lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name in ("Back", "Indietro")))


def scroll_down(app, clicks=10):
    """The mouse wheel over the page's left margin, where no drop-down takes the wheel."""
    x, y, w, h = app.geometry()
    # No --sync: it waits for a motion, and the pointer may already be there.
    xdotool("mousemove", x + 8, y + h // 2)
    time.sleep(0.05)
    for _ in range(clicks):
        xdotool("click", 5)
        time.sleep(0.03)


def shot(app, label):
    """A screenshot once the page transition has ended."""
    time.sleep(0.6)
    return app.screenshot(label)


# -- running the tests -----------------------------------------------------------------------------

def run_tests(tests, result_tag):
    """Runs (name, function) pairs in order, printing PASS/FAIL per test and a closing
    "RESULT_TAG passed=N failed=M" line; returns the exit status (1 when a test failed or none ran)."""
    passed = failed = 0
    for name, fn in tests:
        start = time.monotonic()
        try:
            fn()
        except Exception:
            failed += 1
            print("FAIL %s (%.1f s)" % (name, time.monotonic() - start), flush=True)
            traceback.print_exc(file=sys.stdout)
        else:
            passed += 1
            print("PASS %s (%.1f s)" % (name, time.monotonic() - start), flush=True)
    print("%s passed=%d failed=%d" % (result_tag, passed, failed), flush=True)
    return 1 if failed or not tests else 0

