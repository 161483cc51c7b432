#!/usr/bin/env bash
# Sets everything up and starts the application on the embedded demonstration database.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD=${VALMO_BUILD:-build}
exec "$BUILD/bin/Servidor"
