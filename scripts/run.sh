#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds Tandril, starts the local stand-in service and opens Tandril against it. When a stand-in
# already answers on the local ports (the installed tandril-server, or another run's), Tandril is
# opened against that one: it trusts the installed stand-in's own CA, as the installed client does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target tandril tandril-server

# True when a messenger dispatch server answers on 127.0.0.1:1863, the port the client dials: it
# echoes the protocol versions it supports out of those offered.
dispatchAnswers() {
    (
        exec 3<>/dev/tcp/127.0.0.1/1863 || exit 1
        printf 'VER 1 MSNP8 CVR0\r\n' >&3
        IFS= read -r -t 3 line <&3 || exit 1
        [[ $line == "VER 1 MSNP8"* ]]
    ) 2>/dev/null
}

if dispatchAnswers; then
    echo "A stand-in service already answers on 127.0.0.1:1863: Tandril opens against it."
    exec build/src/tandril
fi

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
