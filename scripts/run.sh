#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds Tandril, starts the local stand-in service and opens Tandril against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target tandril tandril-server
data="${XDG_DATA_HOME:-$HOME/.local/share}/tandril"
mkdir -p "$data"
ready="$(mktemp)"
# The service lists the demo accounts on stderr and prints one ready line on stdout.
build/server/tandril-server --database "$data/standin.sqlite" \
    --cert build/certs/server.pem --key build/certs/server.key >"$ready" &
server=$!
trap 'kill $server 2>/dev/null || true; rm -f "$ready"' EXIT
for _ in $(seq 100); do
    grep -q '^tandril-server ready' "$ready" && break
    kill -0 $server 2>/dev/null || { echo "tandril-server did not start" >&2; exit 1; }
    sleep 0.1
done
build/src/tandril
