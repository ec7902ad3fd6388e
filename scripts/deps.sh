#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages Tandril needs to build, run and test, when any is missing.
set -euo pipefail
# The benchmarks are built with the tests: Google Benchmark and OpenSSL's headers come too.
packages=(cmake g++ make openssl qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite
          libgl-dev libxkbcommon-dev qt6-qpa-plugins qt6-wayland libbenchmark-dev libssl-dev)
# A font for the windows: without one, the offscreen tests measure every caption as empty.
packages+=(fonts-dejavu-core fontconfig)
# The Debian package: dpkg-shlibdeps (and file, which cpack uses to find the programs), the
# validators of the menu entry and the metainfo, lintian for the package itself, and git, whose
# last commit gives the package its times.
[ "${TANDRIL_PACKAGING:-0}" = 1 ] && packages+=(dpkg-dev file desktop-file-utils appstream lintian git)
# clang with its sanitizer runtimes and llvm-symbolizer, for scripts/sanitize.sh and scripts/fuzz.sh:
# the release's own clang, whatever its version (14 on Debian 12, 19 on Debian 13), through the
# names that follow it (libclang-rt-dev and llvm depend on the runtimes and tools of that version).
[ "${TANDRIL_CLANG:-0}" = 1 ] && packages+=(clang libclang-rt-dev llvm)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
# (Through env: sudo keeps no variable of its caller.)
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
