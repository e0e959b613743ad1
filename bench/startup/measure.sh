#!/usr/bin/env bash
# Start-up to first frame of tirella and of the baseline window, 10 alternating starts each, under
# Xvfb; the figures are marked NOISY (exit status 2) when the load average passed 1.5 meanwhile.
#   bench/startup/measure.sh [BUILD_DIR] [--before OTHER_BUILD_DIR] [--runs N] [--max-load L]
# (default BUILD_DIR: build/, built by scripts/build; --before alternates a second tirella build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build"
if (($#)) && [[ "$1" != --* ]]; then build="$1"; shift; fi
build="$(readlink -f "$build")"
ninja -C "$build" tirella tirella_app tirella_native tirella_assets tirella_icons baseline_window start_watch >/dev/null
exec "$root/scripts/gui-session" /usr/bin/python3 "$root/bench/startup/measure.py" --build "$build" "$@"
