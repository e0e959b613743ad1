#!/usr/bin/env bash
# Start-up to first frame of tirella and of the baseline window, 10 starts each, under Xvfb.
#   bench/startup/measure.sh [BUILD_DIR]      (default: build/, built by scripts/build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(readlink -f "${1:-$root/build}")"
ninja -C "$build" tirella tirella_app tirella_assets baseline_window >/dev/null
exec "$root/scripts/gui-session" /usr/bin/python3 "$root/bench/startup/measure.py" --build "$build"
