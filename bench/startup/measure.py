"""Start-up to first frame: tirella against bench/baseline_window, alternating, in one session.

For each start it records
  - signal: time until the program prints FIRST_FRAME (tirella: TIRELLA_REPORT_FIRST_FRAME=1,
    printed when the engine emits its first-frame signal; the baseline: its first draw);
  - pixels: time until its window's pixels reach the screen, seen from outside (a body pixel of
    the window stops being the black of the empty screen) -- the same yardstick for both;
  - VmRSS of tirella when it prints FIRST_FRAME.
Prints the medians. Run through measure.sh (it provides the X server and session).
"""

import argparse
import os
import select
import statistics
import subprocess
import tempfile
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

PROBE = (100, 600)  # inside the page body of both windows, which open at the screen's origin


def screen_pixel(root):
    pb = Gdk.pixbuf_get_from_window(root, PROBE[0], PROBE[1], 1, 1)
    return tuple(pb.get_pixels()[:3]) if pb is not None else (0, 0, 0)


def vm_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def one_start(cmd, env, root, timeout=30.0):
    start = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL)
    signal_at = pixels_at = None
    rss = 0
    buf = b""
    try:
        while time.monotonic() - start < timeout and (signal_at is None or pixels_at is None):
            if signal_at is None:
                ready, _, _ = select.select([proc.stdout], [], [], 0)
                if ready:
                    chunk = os.read(proc.stdout.fileno(), 4096)
                    buf += chunk
                    if b"FIRST_FRAME" in buf:
                        signal_at = time.monotonic() - start
                        rss = vm_rss_kib(proc.pid)
                    elif not chunk:
                        raise RuntimeError("%s ended before its first frame" % cmd[0])
            if pixels_at is None and screen_pixel(root) != (0, 0, 0):
                pixels_at = time.monotonic() - start
            time.sleep(0.0005)
        if signal_at is None or pixels_at is None:
            raise RuntimeError("%s: no first frame within %.0f s" % (cmd[0], timeout))
    finally:
        proc.terminate()
        proc.wait(10)
    # The next start must begin on an empty (black) screen again.
    end = time.monotonic() + 5
    while screen_pixel(root) != (0, 0, 0) and time.monotonic() < end:
        time.sleep(0.01)
    return signal_at * 1000, pixels_at * 1000, rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()

    display = Gdk.Display.get_default() or Gdk.Display.open(os.environ["DISPLAY"])
    root = display.get_default_screen().get_root_window()
    profile = tempfile.mkdtemp(prefix="tirella-bench-")
    env = dict(os.environ, TIRELLA_REPORT_FIRST_FRAME="1", HOME=profile,
               XDG_DATA_HOME=os.path.join(profile, "data"), XDG_CONFIG_HOME=os.path.join(profile, "config"),
               XDG_CACHE_HOME=os.path.join(profile, "cache"))
    programs = {
        "tirella": [os.path.join(args.build, "bin", "tirella")],
        "baseline_window": [os.path.join(args.build, "bin", "baseline_window")],
    }
    figures = {name: [] for name in programs}
    for name, cmd in programs.items():  # one start each to warm the file cache
        one_start(cmd, env, root)
    for _ in range(args.runs):
        for name, cmd in programs.items():
            figures[name].append(one_start(cmd, env, root))

    med = {}
    for name, runs in figures.items():
        med[name] = (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs),
                     statistics.median(r[2] for r in runs))
        print("%-16s first-frame signal %7.1f ms   pixels on screen %7.1f ms   (median of %d)"
              % (name, med[name][0], med[name][1], len(runs)))
    print("tirella VmRSS at first frame: %.1f MiB (median)" % (med["tirella"][2] / 1024))
    print("ratio tirella/baseline: signal %.2fx, pixels %.2fx"
          % (med["tirella"][0] / med["baseline_window"][0], med["tirella"][1] / med["baseline_window"][1]))


if __name__ == "__main__":
    main()
