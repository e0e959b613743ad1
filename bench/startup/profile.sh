#!/usr/bin/env bash
# Callgrind profile of tirella's start-up to its first frame, in instructions (load-independent):
# per start-up stage, and the costliest functions. Data files go to OUT_DIR.
#   bench/startup/profile.sh [BUILD_DIR] [OUT_DIR]      (default: build/, build/startup-profile)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(readlink -f "${1:-$root/build}")"
out="$(readlink -f "${2:-$build/startup-profile}")"
ninja -C "$build" tirella tirella_app tirella_assets >/dev/null
exec "$root/scripts/gui-session" /usr/bin/python3 "$root/bench/startup/profile.py" --build "$build" --out "$out"
