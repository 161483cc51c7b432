#!/usr/bin/env bash
# Installs what the build and the tests need (Debian), then configures and builds.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ cmake ninja-build ccache pkg-config libgtest-dev libbenchmark-dev
    firebird-dev libfbclient2 libib-util firebird3.0-server-core firebird3.0-utils
    firebird3.0-server qt6-base-dev qt6-translations-l10n libcurl4-openssl-dev libssl-dev libzip-dev libpugixml-dev
    fonts-dejavu-core fonts-liberation2 fonts-crosextra-carlito x11vnc
    python3-aiosmtpd python3-stdnum python3-csb43 libxml2-utils poppler-utils xvfb openssl
    libreoffice-writer-nogui libreoffice-calc-nogui)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    SUDO=""
    [ "$(id -u)" = 0 ] || SUDO=sudo
    # Debian's Firebird service must not start on install: the project runs its own engine.
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
        $SUDO chmod +x /usr/sbin/policy-rc.d
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# The Spanish locale: month names and number formats the tests compare with the C library's.
if ! locale -a 2>/dev/null | grep -qi '^es_ES\.utf-\?8$'; then
    SUDO=""
    [ "$(id -u)" = 0 ] || SUDO=sudo
    $SUDO sed -i 's/^# *\(es_ES\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^es_ES.UTF-8 UTF-8' /etc/locale.gen || echo 'es_ES.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
fi

BUILD=${VALMO_BUILD:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --parallel "$(nproc)"
