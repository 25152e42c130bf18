#!/usr/bin/env bash
# Starts the local stand-in backend with its data in demo-data/ and opens the console on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

port=$(sed -n 's/^YORN_DEMO_PORT:STRING=//p' build/CMakeCache.txt)
apiKey=$(sed -n 's/^YORN_DEMO_API_KEY:STRING=//p' build/CMakeCache.txt)
adminEmail=$(sed -n 's/^YORN_DEMO_ADMIN_EMAIL:STRING=//p' build/CMakeCache.txt)
adminPassword=$(sed -n 's/^YORN_DEMO_ADMIN_PASSWORD:STRING=//p' build/CMakeCache.txt)
# --seed-demo fills a new demo-data/ with the demo workspace; existing data is left alone.
build/standin/yorn-standin --port "$port" --data demo-data \
    --certificate build/tls/server.pem --key build/tls/server.key --api-key "$apiKey" \
    --seed-demo &
standin=$!
trap 'kill "$standin" 2>/dev/null; wait "$standin" 2>/dev/null || true' EXIT
sleep 1

echo "Stand-in backend: https://127.0.0.1:$port (data in $(pwd)/demo-data)"
echo "Verification e-mails land in $(pwd)/demo-data/outbox.txt: open a link to verify the address"
echo "(e.g. curl --cacert build/tls/ca.pem '<link>')."
echo "Demo administrator of viaggi-parma: $adminEmail, password $adminPassword"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    xvfb-run -a build/demo/yorn-admin-demo
else
    build/demo/yorn-admin-demo
fi
