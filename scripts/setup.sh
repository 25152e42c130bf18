#!/usr/bin/env bash
# Prepares a fresh Debian 12 machine for YORN Admin and builds everything into build/:
# the Debian packages, the local TLS material (made by the CMake configure step) and the build.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(qt6-base-dev qt6-httpserver-dev qt6-websockets-dev qt6-image-formats-plugins
          xvfb xauth fonts-dejavu-core fonts-noto-color-emoji ca-certificates openssl
          cmake g++ ninja-build)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" \
        || missing+=("$package")
done
if ((${#missing[@]})); then
    as_root=()
    [ "$(id -u)" -ne 0 ] && as_root=(sudo)
    "${as_root[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYORN_WARNINGS_AS_ERRORS=ON
cmake --build build
