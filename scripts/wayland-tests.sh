#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the window tests (ctest label "windows") again under a Wayland compositor, weston, with
# Qt's Wayland plugin. Builds in the README's build folder, switched to the wayland platform for
# the run and back to offscreen on every way out: only the ctest files change, nothing is rebuilt
# for the switch, and scripts/test.sh reuses the build.
# Usage: scripts/wayland-tests.sh [ctest arguments...]   (e.g. -R tst_USw)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# The compositor on a virtual X display, and xdotool, which scripts/weston-session uses.
missing=()
for p in weston xvfb xdotool qt6-wayland; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

root=$PWD
configure() {
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTANDRIL_BUILD_BENCHMARKS=ON -DTANDRIL_TEST_QPA_PLATFORM="$1" >/dev/null
}
trap 'configure offscreen' EXIT
configure wayland
start=$SECONDS
cmake --build build -j"$(nproc)"
echo "build: $((SECONDS - start)) s"
cd build
start=$SECONDS
# One test at a time: they share the compositor's focus.
../scripts/weston-session ctest -L windows --output-on-failure "$@"
echo "window tests under Wayland: $((SECONDS - start)) s"
