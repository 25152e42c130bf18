#!/usr/bin/env bash
# Starts the local stand-in backend with its data in demo-data/ and opens the console on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

port=$(sed -n 's/^YORN_DEMO_PORT:STRING=//p' build/CMakeCache.txt)
build/standin/yorn-standin --port "$port" --data demo-data \
    --certificate build/tls/server.pem --key build/tls/server.key &
standin=$!
trap 'kill "$standin" 2>/dev/null; wait "$standin" 2>/dev/null || true' EXIT
sleep 1

echo "Stand-in backend: https://127.0.0.1:$port (data in $(pwd)/demo-data)"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    xvfb-run -a build/demo/yorn-admin-demo
else
    build/demo/yorn-admin-demo
fi
