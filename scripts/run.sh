#!/usr/bin/env bash
# Builds Tandril, starts the local stand-in service and opens Tandril against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target tandril tandril-server
data="${XDG_DATA_HOME:-$HOME/.local/share}/tandril"
mkdir -p "$data"
build/server/tandril-server --database "$data/standin.sqlite" \
    --cert build/certs/server.pem --key build/certs/server.key &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
sleep 1
build/src/tandril
