#!/usr/bin/env python3
"""Figures of the reference club server under many connections, against the real binary.

  bench/server_connessioni.py [BUILD_DIR]        (default: build/)

1. memory per idle logged-in connection: server RSS before and after 300 TLS connections log in;
2. logins per second with the bounded hash pool at the default 600,000 PBKDF2 iterations;
3. 1,000 logged-in connections each receiving one push: time from the request that causes it to
   the last delivery.
Clients are Python asyncio TLS sockets spread over loopback source addresses (the server allows
32 connections per address)."""
import asyncio, os, ssl, struct, subprocess, sys, tempfile, time

BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build")
SERVER = os.path.join(BUILD, "bin", "tirella-club-server")
PORT = 19181


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


class Club:
    def __init__(self, tmp, *extra):
        cert, key = os.path.join(tmp, "c.pem"), os.path.join(tmp, "k.pem")
        if not os.path.exists(cert):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                            "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert, "-days", "2"],
                           check=True, capture_output=True)
        self.accounts = os.path.join(tmp, "accounts.txt")
        db = os.path.join(tmp, f"club{time.time_ns()}.sqlite")
        self.proc = subprocess.Popen([SERVER, "--address", "127.0.0.1", "--port", str(PORT), "--cert", cert,
                                      "--key", key, "--db", db, "--site-port", "0", "--seed", "demo",
                                      "--accounts-file", self.accounts, *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for line in self.proc.stderr:
            if "Server del club" in line:
                break
        self.pw = {}
        with open(self.accounts) as f:
            for line in f:
                t, p, _ = line.split(" ", 2)
                self.pw[t] = p

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def ctx():
    c = ssl.create_default_context()
    c.check_hostname = False
    c.verify_mode = ssl.CERT_NONE
    return c


async def connect(i):
    src = f"127.0.1.{1 + i // 30}"
    return await asyncio.open_connection("127.0.0.1", PORT, ssl=ctx(), local_addr=(src, 0))


async def request(r, w, text):
    b = text.encode()
    w.write(struct.pack(">I", len(b)) + b)
    await w.drain()
    return await frame(r)


async def frame(r):
    n = struct.unpack(">I", await r.readexactly(4))[0]
    return (await r.readexactly(n)).decode()


async def open_logged_in(club, n, card="100014"):
    conns = []
    for i in range(n):
        r, w = await connect(i)
        assert await request(r, w, f"login_v2||{card}||{club.pw[card]}") != "no"
        conns.append((r, w))
    return conns


async def memory(tmp):
    club = Club(tmp, "--iterazioni-password", "1000")
    try:
        await asyncio.sleep(0.5)
        prima, t0 = rss_kb(club.proc.pid), threads(club.proc.pid)
        conns = await open_logged_in(club, 300)
        await asyncio.sleep(1)
        dopo, t1 = rss_kb(club.proc.pid), threads(club.proc.pid)
        print(f"idle logged-in connections: 300, server RSS {prima} kB -> {dopo} kB: "
              f"{(dopo - prima) / 300:.1f} kB each; threads {t0} -> {t1}")
        for _, w in conns:
            w.close()
    finally:
        club.stop()


async def logins(tmp):
    club = Club(tmp)  # default iterations
    try:
        card = "100014"
        n_clients, each = 8, 4

        async def one(i):
            # One source address each: parallel attempts on one (address, card) past five are
            # refused before hashing, by design.
            r, w = await connect(i * 30)
            for _ in range(each):
                reply = await request(r, w, f"login_v2||{card}||{club.pw[card]}")
                assert reply == "U_", reply
            w.close()
        t = time.perf_counter()
        await asyncio.gather(*(one(i) for i in range(n_clients)))
        dt = time.perf_counter() - t
        print(f"logins at 600,000 iterations: {n_clients * each} in {dt:.2f} s = {n_clients * each / dt:.1f}/s "
              f"({os.cpu_count()} cores)")
    finally:
        club.stop()


async def pushes(tmp):
    club = Club(tmp, "--iterazioni-password", "1000", "--max-collegamenti", "1100")
    try:
        conns = await open_logged_in(club, 1000)
        r, w = await connect(1000 + 29)
        await request(r, w, f"login_v2||100001||{club.pw['100001']}")
        t = time.perf_counter()
        b = "aggiungi_messaggio_bacheca||Prova||Testo".encode()
        w.write(struct.pack(">I", len(b)) + b)
        await w.drain()
        got = await asyncio.gather(*(frame(cr) for cr, _ in conns))
        dt = time.perf_counter() - t
        assert all("Aggiornamento_bacheca" in g for g in got)
        print(f"push to 1000 logged-in connections: all delivered in {dt * 1000:.0f} ms")
    finally:
        club.stop()


async def main():
    with tempfile.TemporaryDirectory() as tmp:
        print(f"load average: {os.getloadavg()}")
        await memory(tmp)
        await logins(tmp)
        await pushes(tmp)


if __name__ == "__main__":
    asyncio.run(main())
