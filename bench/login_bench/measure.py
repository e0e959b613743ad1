"""Time from pressing "Login" to the home page fully drawn, against the reference club server.

    scripts/gui-session /usr/bin/python3 bench/login_bench/measure.py [--runs 10] [--card 100001]

Each run starts build/bin/tirella (or $TIRELLA_BUILD_DIR/bin/tirella) with a fresh profile (terms
accepted, nothing cached, so the record and the photo are downloaded), types the demo member's
card and password, presses "Login" through the accessibility tree and then watches the window's
pixels until they equal the fully drawn home page: photo, bulletin messages and competitions
chart in place. The reference picture is taken once, from a warm-up run left to settle for two
seconds, and saved as build/e2e-screenshots/login_bench/. Grabbing and comparing the window
takes a few milliseconds, which is the resolution.

With TIRELLA_BENCH_STAGES=1 it also prints when each request of the session reached the server
(the server's request log uses the same monotonic clock).
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import pyatspi  # noqa: E402

from harness import App, ClubServer, Profile, grab, wait_for  # noqa: E402

STEP = 8  # sample every 8th pixel in both directions


def samples(app, geometry):
    x, y, w, h = geometry
    shot = grab(x, y, w, h)
    data, stride, n = shot.get_pixels(), shot.get_rowstride(), shot.get_n_channels()
    return [data[yy * stride + xx * n:yy * stride + xx * n + 3]
            for yy in range(0, h, STEP) for xx in range(0, w, STEP)]


def differing(a, b):
    return sum(1 for p, q in zip(a, b) if p != q)


def press_login(app, server, card):
    app.find("Connesso al server. Pronto per il login.", timeout=30)
    app.type_into("Tessera", card)
    app.type_into("Password", server.password(card))
    action = app.find("Login", pyatspi.ROLE_PUSH_BUTTON).queryAction()
    before = len(server.timed_requests())
    t0 = time.monotonic()
    action.doAction(0)
    return t0, before


def reference(server, card):
    profile = Profile({"termini_accettati": True}, server=server)
    try:
        with App(profile, "login_bench") as app:
            press_login(app, server, card)
            app.find("Grafico gare per tipo", timeout=30)
            time.sleep(2.0)
            geometry = app.geometry()
            app.screenshot("reference")
            return geometry, samples(app, geometry)
    finally:
        profile.remove()


def one_run(server, card, geometry, ref):
    profile = Profile({"termini_accettati": True}, server=server)
    try:
        with App(profile, "login_bench") as app:
            t0, before = press_login(app, server, card)
            wait_for("the fully drawn home page", lambda: differing(samples(app, geometry), ref) == 0, 30, 0.001)
            elapsed = (time.monotonic() - t0) * 1000
            if os.environ.get("TIRELLA_BENCH_STAGES"):
                print("   " + ", ".join("%s %.0f" % (w, ms - t0 * 1000)
                                        for _, w, ms in server.timed_requests()[before:]))
            return elapsed
    finally:
        profile.remove()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    # A member with a photo and no certificate banner: the chart is above the fold.
    parser.add_argument("--card", default="100001")
    args = parser.parse_args()
    with ClubServer("127.0.0.12") as server:
        geometry, ref = reference(server, args.card)
        times = []
        for i in range(args.runs):
            ms = one_run(server, args.card, geometry, ref)
            times.append(ms)
            print("run %2d: %6.1f ms" % (i + 1, ms), flush=True)
    print("median of %d: %.1f ms (min %.1f, max %.1f)" % (len(times), statistics.median(times), min(times),
                                                          max(times)))


if __name__ == "__main__":
    main()
