#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package build-package/tandril_<version>_<arch>.deb from a build for installing
# (no certificate of a build CA inside: the installed stand-in makes its own CA).
set -euo pipefail
cd "$(dirname "$0")/.."
TANDRIL_PACKAGING=1 scripts/deps.sh
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DTANDRIL_PACKAGE=ON
cmake --build build-package -j"$(nproc)"
(cd build-package && cpack -G DEB)
ls build-package/tandril_*.deb
