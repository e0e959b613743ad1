"""Start-up to first frame: tirella against bench/baseline_window, alternating, in one session.

For each start it records
  - signal: time until the program prints FIRST_FRAME (tirella: TIRELLA_REPORT_FIRST_FRAME=1,
    printed when the engine emits its first-frame signal; the baseline: its first draw);
  - pixels: time until its window's pixels reach the screen, seen from outside (a body pixel of
    the window stops being the black of the empty screen) -- the same yardstick for both; the
    pixel is read at each of the X server's damage events (bench/startup/start_watch.cc);
  - VmRSS of tirella when it prints FIRST_FRAME;
  - tirella's start-up stages (TIRELLA_BENCH_STAGES=1), placed after exec on the same clock.
Prints the medians with their spread (min-max), the stage table and a row for bench/README.md.

Two programs started alternately stretch alike under load, but not enough to trust a ratio: the
load average is read before every start, and a run that saw it above --max-load is marked NOISY.
Run through measure.sh (it provides the X server and session).
"""

import argparse
import datetime
import os
import statistics
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

PROBE = (100, 600)  # inside the page body of both windows, which open at the screen's origin


def screen_pixel(root):
    pb = Gdk.pixbuf_get_from_window(root, PROBE[0], PROBE[1], 1, 1)
    return tuple(pb.get_pixels()[:3]) if pb is not None else (0, 0, 0)


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def one_start(watch, cmd, env, root, timeout=30.0):
    """(signal ms, pixels ms, VmRSS KiB, {stage: ms after exec}) of one start, watched by start_watch:
    it waits on the program's output and the X server's damage events, so the measuring side takes
    no processor time while the program starts (a 0.5 ms polling loop here slowed both programs by
    some 10 ms and widened their spread)."""
    res = subprocess.run([watch, str(PROBE[0]), str(PROBE[1]), str(timeout), "--"] + cmd, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                         timeout=timeout + 15)
    figures, stages, start = {}, {}, None
    for line in res.stdout.decode(errors="replace").splitlines():
        key, _, value = line.partition(" ")
        if key == "start":
            start = float(value)
        elif key in ("signal", "pixels", "rss"):
            figures[key] = float(value)
        elif key == "STAGE" and start is not None:
            name, at = value.rsplit(" ", 1)
            stages.setdefault(name, float(at) - start)
    if res.returncode != 0 or "signal" not in figures or "pixels" not in figures:
        raise RuntimeError("%s: no first frame within %.0f s" % (cmd[0], timeout))
    # The next start must begin on an empty (black) screen again.
    end = time.monotonic() + 5
    while screen_pixel(root) != (0, 0, 0) and time.monotonic() < end:
        time.sleep(0.01)
    return figures["signal"], figures["pixels"], figures.get("rss", 0), stages


def spread(values):
    values = list(values)
    return statistics.median(values), min(values), max(values)


def fmt(values):
    med, lo, hi = spread(values)
    return "%.0f ms (%.0f–%.0f)" % (med, lo, hi)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--before", help="another build of tirella, alternated with the others (a before/after run)")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--max-load", type=float, default=1.5,
                        help="a load average above this during the run marks the figures NOISY")
    args = parser.parse_args()

    display = Gdk.Display.get_default() or Gdk.Display.open(os.environ["DISPLAY"])
    root = display.get_default_screen().get_root_window()
    profile = tempfile.mkdtemp(prefix="tirella-bench-")
    env = dict(os.environ, TIRELLA_REPORT_FIRST_FRAME="1", TIRELLA_BENCH_STAGES="1", HOME=profile,
               XDG_DATA_HOME=os.path.join(profile, "data"), XDG_CONFIG_HOME=os.path.join(profile, "config"),
               XDG_CACHE_HOME=os.path.join(profile, "cache"))
    programs = {
        "tirella": [os.path.join(args.build, "bin", "tirella")],
        "baseline_window": [os.path.join(args.build, "bin", "baseline_window")],
    }
    if args.before:
        programs["tirella (before)"] = [os.path.join(args.before, "bin", "tirella")]
    figures = {name: [] for name in programs}
    loads = [load_average()]
    watch = os.path.join(args.build, "bin", "start_watch")
    for name, cmd in programs.items():  # one start each to warm the file cache
        one_start(watch, cmd, env, root)
    for _ in range(args.runs):
        for name, cmd in programs.items():
            loads.append(load_average())
            figures[name].append(one_start(watch, cmd, env, root))
    loads.append(load_average())
    noisy = max(loads) > args.max_load

    for name, runs in figures.items():
        print("%-18s first-frame signal %-20s pixels on screen %-20s (median (min–max) of %d)"
              % (name, fmt(r[0] for r in runs), fmt(r[1] for r in runs), len(runs)))
    rss = statistics.median(r[2] for r in figures["tirella"]) / 1024
    print("tirella VmRSS at first frame: %.1f MiB (median)" % rss)
    med = {name: (spread(r[0] for r in runs)[0], spread(r[1] for r in runs)[0]) for name, runs in figures.items()}
    ratio = (med["tirella"][0] / med["baseline_window"][0], med["tirella"][1] / med["baseline_window"][1])
    print("ratio tirella/baseline: signal %.2fx, pixels %.2fx" % ratio)
    if args.before:
        print("ratio tirella (before)/baseline: signal %.2fx, pixels %.2fx"
              % (med["tirella (before)"][0] / med["baseline_window"][0],
                 med["tirella (before)"][1] / med["baseline_window"][1]))

    for name, runs in figures.items():
        stages = [s for r in runs for s in r[3]]
        order = list(dict.fromkeys(stages))
        if not order:
            continue
        print("\nstages of %s, ms after exec, median (min–max):" % name)
        for stage in order:
            values = [r[3][stage] for r in runs if stage in r[3]]
            print("  %-28s %s" % (stage, fmt(values)))

    print("\nload average (1 min) during the run: %.2f–%.2f" % (min(loads), max(loads)))
    machine = "%d cores, load average %.1f–%.1f" % (os.cpu_count(), min(loads), max(loads))
    row = "| %s%s | %s | %s / %s | %s / %s | %.2f x / %.2f x | %.1f MiB |" % (
        datetime.date.today().isoformat(), ", NOISY" if noisy else "", machine,
        fmt(r[0] for r in figures["tirella"]), fmt(r[1] for r in figures["tirella"]),
        fmt(r[0] for r in figures["baseline_window"]), fmt(r[1] for r in figures["baseline_window"]),
        ratio[0], ratio[1], rss)
    print("row for bench/README.md:\n" + row)
    if noisy:
        print("\nNOISY: the load average reached %.2f (limit %.1f). Other work on the machine stretches "
              "the two programs unevenly; these figures prove nothing. Measure again on a quiet machine."
              % (max(loads), args.max_load))
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
