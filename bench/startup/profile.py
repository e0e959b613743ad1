"""Start-up profile of tirella under callgrind, up to the window's first paint.

Callgrind counts instructions, not time, so the figures hold on a loaded machine. Two runs:
  1. one dump before every start-up stage (TIRELLA_BENCH_STAGES): the instructions each stage took;
  2. one dump at the first-frame signal (when the engine starts watching for the window's first
     paint): the costliest functions before the first frame, inclusive;
  3. bench/baseline_window to its first draw, for the ratio.
Each program is started once first, outside valgrind (see warm_up).
Run through profile.sh (it provides the X server and session).
"""

import argparse
import glob
import os
import re
import select
import subprocess
import sys
import tempfile
import time


def run_valgrind(binary, out_file, dump_before, env, timeout=600.0, until=b"STAGE window drawn"):
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, "--dump-before=" + dump_before,
           "--separate-threads=no", binary]
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL)
    buf = b""
    start = time.monotonic()
    try:
        while time.monotonic() - start < timeout and until not in buf:
            ready, _, _ = select.select([proc.stdout], [], [], 0.5)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                buf += chunk
        if until not in buf:
            raise RuntimeError("%s: no first paint under callgrind within %.0f s" % (binary, timeout))
        time.sleep(1.0)  # the paint's own dump
    finally:
        proc.terminate()
        proc.wait(60)
    return buf.decode(errors="replace")


def warm_up(binary, env, timeout=60.0):
    """One plain start to first frame: file caches, and the X server's record of GDK's GL visuals
    (the first GTK program on a fresh display probes GLX, about 170 M instructions)."""
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL)
    buf = b""
    start = time.monotonic()
    try:
        while b"FIRST_FRAME" not in buf and time.monotonic() - start < timeout:
            ready, _, _ = select.select([proc.stdout], [], [], 0.5)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                buf += chunk
    finally:
        proc.terminate()
        proc.wait(10)


def totals(path):
    with open(path) as f:
        for line in f:
            if line.startswith(("totals:", "summary:")):
                return int(line.split()[1])
    return 0


def trigger(path):
    with open(path) as f:
        for line in f:
            if line.startswith("desc: Trigger:"):
                return line.split(":", 2)[2].strip()
            if line.startswith("Trigger:"):
                return line.split(":", 1)[1].strip()
    return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default="build/bin", help="the folder of tirella and its libraries")
    parser.add_argument("--out", required=True)
    parser.add_argument("--top", type=int, default=40)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    binary = os.path.join(args.bin, "tirella")
    profile = tempfile.mkdtemp(prefix="tirella-profile-")
    env = dict(os.environ, TIRELLA_REPORT_FIRST_FRAME="1", TIRELLA_BENCH_STAGES="1", HOME=profile,
               XDG_DATA_HOME=os.path.join(profile, "data"), XDG_CONFIG_HOME=os.path.join(profile, "config"),
               XDG_CACHE_HOME=os.path.join(profile, "cache"))

    baseline = os.path.join(args.bin, "baseline_window")
    warm_up(binary, env)
    warm_up(baseline, env)

    # 1. Instructions per stage: each dump holds what ran since the previous stage.
    for old in glob.glob(os.path.join(args.out, "stages.out*")):
        os.remove(old)
    stdout = run_valgrind(binary, os.path.join(args.out, "stages.out"), "tirella::benchStage*", env)
    names = [line.split(" ", 1)[1].rsplit(" ", 1)[0] for line in stdout.splitlines() if line.startswith("STAGE ")]
    parts = sorted(glob.glob(os.path.join(args.out, "stages.out.*")), key=lambda p: int(p.rsplit(".", 1)[1]))
    # The pattern also catches the function's own lambda: only its entries count.
    parts = [p for p in parts if trigger(p).endswith("benchStage(char const*)")]
    # Dump k (1-based) is taken on entering stage k: it holds the work that led up to that stage.
    print("instructions (Ir) up to each stage, from the previous one:")
    total = 0
    for i, name in enumerate(names):
        if i >= len(parts):
            break
        ir = totals(parts[i])
        total += ir
        print("  %-28s %14s   (cumulative %s)" % (name, format(ir, ","), format(total, ",")))

    # 2. The costliest functions before the first-frame signal.
    first = os.path.join(args.out, "first-frame.out")
    for old in glob.glob(first + "*"):
        os.remove(old)
    run_valgrind(binary, first, "*FirstPaint::watch*", env)
    dump = sorted(glob.glob(first + ".*"), key=lambda p: int(p.rsplit(".", 1)[1]))[0]
    print("\nup to the first-frame signal: %s instructions (%s)" % (format(totals(dump), ","), trigger(dump)))
    # The bare gtkmm window, to its first draw (it prints FIRST_FRAME there).
    base = os.path.join(args.out, "baseline.out")
    for old in glob.glob(base + "*"):
        os.remove(old)
    run_valgrind(baseline, base, "*report_first_frame*", env, until=b"FIRST_FRAME")
    base_dump = sorted(glob.glob(base + ".*"), key=lambda p: int(p.rsplit(".", 1)[1]))[0]
    base_ir = totals(base_dump)
    print("baseline_window to its first draw: %s instructions" % format(base_ir, ","))
    if total and base_ir:
        print("ratio tirella/baseline in instructions: first-frame signal %.2fx, window drawn %.2fx"
              % (totals(dump) / base_ir, total / base_ir))

    report = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", dump],
                            capture_output=True, text=True, check=True).stdout
    with open(os.path.join(args.out, "first-frame-inclusive.txt"), "w") as f:
        f.write(report)
    rows = [line for line in report.splitlines() if re.match(r"^\s*[\d,]+ \(", line)]
    print("costliest functions, inclusive (%d of %d; whole report in %s):"
          % (min(args.top, len(rows)), len(rows), os.path.join(args.out, "first-frame-inclusive.txt")))
    for line in rows[:args.top]:
        print("  " + line.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
