#!/usr/bin/env bash
# Prepares a fresh Debian 12 machine for YORN Admin and builds into build/: the Debian packages
# that building and running need, the local TLS material (made by the CMake configure step) and
# the targets named as arguments, or everything without any.
# YORN_DEMO_PORT=<port> changes the loopback port that the demo is built for.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh qt6-base-dev qt6-httpserver-dev qt6-websockets-dev \
    qt6-image-formats-plugins xvfb xauth fonts-dejavu-core fonts-open-sans fonts-noto-color-emoji \
    ca-certificates openssl cmake g++ ninja-build

settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DYORN_WARNINGS_AS_ERRORS=ON)
if [ -n "${YORN_DEMO_PORT:-}" ]; then
    settings+=("-DYORN_DEMO_PORT=$YORN_DEMO_PORT")
fi
cmake -S . -B build -G Ninja "${settings[@]}"
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build build "${targets[@]}"
