#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package <build folder>/tandril_<version>_<arch>.deb from a build for installing
# (no certificate of a build CA inside: the installed stand-in makes its own CA). Only the programs
# are built, not the tests. The package is reproducible: its times are the last commit's
# (SOURCE_DATE_EPOCH), and no build path, time or host goes inside, so two builds of one commit,
# in any folders, give the same bytes.
# Usage: scripts/package.sh [build folder]   (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
TANDRIL_PACKAGING=1 scripts/deps.sh
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    # (A checkout owned by another user, as in a CI container, is read all the same.)
    SOURCE_DATE_EPOCH=$(git -c safe.directory="$PWD" log -1 --format=%ct 2>/dev/null) ||
        { echo "package.sh: set SOURCE_DATE_EPOCH, or run it in the git checkout" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
# Files, folders and archive members get the same modes whatever the user's umask.
umask 022
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTANDRIL_PACKAGE=ON
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB)
ls "$build"/tandril_*.deb
