#!/usr/bin/env bash
# Sets everything up and starts the application on the embedded demonstration database:
# the server in the background and the client Valmo when there is a display; the server
# alone otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${VALMO_BUILD:-build}
# The programs' local socket lives in the user's runtime folder; a private one when the
# session has none.
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    export XDG_RUNTIME_DIR="/tmp/runtime-$(id -un)"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 0700 "$XDG_RUNTIME_DIR"
fi
# Record where the server program and its socket are, for the client's local activation.
"$BUILD/bin/Servidor" /regserver

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    exec "$BUILD/bin/Servidor"
fi

"$BUILD/bin/Servidor" &
servidor=$!
trap 'kill "$servidor" 2>/dev/null || true; wait "$servidor" 2>/dev/null || true' EXIT
# Give the server the moment it needs to open the database and listen.
for _ in $(seq 1 50); do
    sock="$XDG_RUNTIME_DIR/valmo-servidor.sock"
    [[ -S "$sock" ]] && break
    kill -0 "$servidor" 2>/dev/null || { echo "Servidor no arrancó" >&2; exit 1; }
    sleep 0.2
done
"$BUILD/bin/Valmo"
