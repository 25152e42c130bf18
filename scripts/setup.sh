#!/usr/bin/env bash
# Prepares a fresh Debian 12 machine for YORN Admin and builds everything into build/:
# the Debian packages, the local TLS material (made by the CMake configure step) and the build.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(qt6-base-dev qt6-httpserver-dev qt6-websockets-dev qt6-image-formats-plugins
          xvfb xauth fonts-dejavu-core fonts-open-sans fonts-noto-color-emoji ca-certificates openssl
          cmake g++ ninja-build)
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" \
        || missing+=("$package")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
    "${as_root[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y "${missing[@]}"
fi

# The account tests' second peer, the Firebase Local Emulator Suite's accounts emulator,
# pinned in tests/emulator; it needs Node.js 20 or newer (Debian 12's own is 18).
emulator=tests/emulator
if [ "$(node -p 'process.versions.node.split(".")[0]')" -ge 20 ]; then
    if [ ! "$emulator/node_modules/.package-lock.json" -nt "$emulator/package-lock.json" ]; then
        (cd "$emulator" && npm ci --ignore-scripts --no-audit --no-fund)
    fi
else
    echo "setup: Node.js $(node --version) is older than 20: the accounts emulator tests will be skipped" >&2
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYORN_WARNINGS_AS_ERRORS=ON
cmake --build build
