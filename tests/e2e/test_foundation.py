"""The window, independent starts and the saved theme at start-up."""

import time

import pyatspi

from harness import (App, BLACK, DARK_PAGE, LIGHT_PAGE, Profile, check, colour_share, wait_for,
                     watch_first_frames)

# Points of the page body (below the 56 px title bar), away from the centre where screens put
# their content.
BODY_POINTS = [(12, 80), (1268, 80), (12, 708), (1268, 708), (640, 708)]


def test_window_title_and_size():
    profile = Profile()
    try:
        with App(profile, "window_title_and_size") as app:
            window = app.window()
            app.screenshot("first-screen")
            check(window.name == "tirella", "accessible title is %r" % window.name)
            _, _, w, h = app.geometry()
            check((w, h) == (1280, 720), "window size is %dx%d" % (w, h))
    finally:
        profile.remove()


def test_two_starts_give_two_windows():
    profile = Profile()
    try:
        with App(profile, "two_starts") as first, App(profile, "two_starts") as second:
            w1, w2 = first.window(), second.window()
            second.screenshot("second-window")
            check(first.proc.poll() is None and second.proc.poll() is None,
                  "a second start ended one of the two processes")
            check(w1.name == w2.name == "tirella", "titles %r and %r" % (w1.name, w2.name))
            check(first.accessible_app() != second.accessible_app(), "one application for two starts")
    finally:
        profile.remove()


def _assert_first_frames(app, expected, other, label):
    samples, first_shot = watch_first_frames(app, BODY_POINTS)
    app.step += 1
    path = app.save(first_shot, label)
    body = first_shot.new_subpixbuf(0, 60, 1280, 660)
    check(colour_share(body, expected) > 0.5,
          "first frame is not mostly #%02X%02X%02X (%s)" % (*expected, path))
    for i, sample in enumerate(samples):
        check(other not in sample, "frame %d after the first shows #%02X%02X%02X at a body point: %s"
              % (i, *other, sample))
    # The first sample may catch the window half painted (black where nothing is drawn yet).
    check(all(c in (expected, BLACK) for c in samples[0]), "first sampled frame is %s" % (samples[0],))


def test_saved_theme_is_in_the_first_frame():
    # "light" is the control: the same watch must see a light start, or the dark check proves nothing.
    for stored, expected, other in (("dark", DARK_PAGE, LIGHT_PAGE), ("light", LIGHT_PAGE, DARK_PAGE)):
        profile = Profile({"tema_selezionato": stored})
        try:
            with App(profile, "saved_theme_" + stored) as app:
                _assert_first_frames(app, expected, other, "first-frame")
        finally:
            profile.remove()


def test_choosing_dark_survives_a_restart():
    # The theme selector lives in the home page's drawer: log in to the demo club first.
    from test_login import login, server, wait_home
    srv = server()
    profile = Profile({"termini_accettati": True}, server=srv)
    try:
        with App(profile, "choose_dark") as app:
            login(app, "100010", srv.password("100010"))
            wait_home(app, "Elena")
            app.screenshot("home")
            app.click("Menu", pyatspi.ROLE_PUSH_BUTTON)
            app.find("Tema dell'applicazione")
            app.screenshot("settings-drawer")
            app.click("Scuro")
            wait_for("the choice to be stored",
                     lambda: profile.preferences().get("tema_selezionato") == "dark", 10)
            time.sleep(0.5)  # the 200 ms theme transition
            _, shot = app.screenshot("dark-chosen")
            check(colour_share(shot.new_subpixbuf(0, 60, 1280, 660), LIGHT_PAGE) < 0.01,
                  "the page stays light after choosing Scuro")
        with App(profile, "choose_dark") as app:
            app.step = 3
            _assert_first_frames(app, DARK_PAGE, LIGHT_PAGE, "restart-first-frame")
    finally:
        profile.remove()
