#!/usr/bin/env bash
# Callgrind profile of tirella's start-up to its first frame, in instructions (load-independent):
# per start-up stage, and the costliest functions. Data files go to OUT_DIR.
#   bench/startup/profile.sh [BUILD_DIR] [OUT_DIR]      (default: build/, build/startup-profile)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(readlink -f "${1:-$root/build}")"
out="$(readlink -f "${2:-$build/startup-profile}")"
ninja -C "$build" tirella tirella_app tirella_native tirella_assets tirella_icons baseline_window >/dev/null
# Valgrind 3.19 cannot read clang's DWARF 5: profile copies without debug information (the
# symbol tables stay, so functions keep their names). The icons sit beside the copies' folder, as
# they sit beside build/bin.
copies="$(mktemp -d /tmp/tirella-profile-bin.XXXXXX)"
trap 'rm -rf "$copies"' EXIT
bin="$copies/bin"
mkdir "$bin"
for f in "$build"/bin/tirella "$build"/bin/baseline_window "$build"/bin/lib*.so; do objcopy --strip-debug "$f" "$bin/$(basename "$f")"; done
ln -s "$build/bin/assets" "$bin/assets"
ln -s "$build/icons" "$copies/icons"
"$root/scripts/gui-session" /usr/bin/python3 "$root/bench/startup/profile.py" --bin "$bin" --out "$out"
