#!/usr/bin/env bash
# Starts the local stand-in backend with its data in demo-data/ and opens the console on it.
# YORN_DEMO_PORT=<port> scripts/demo.sh moves the demo to another loopback port (the console is
# rebuilt for it, and keeps it for later runs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh yorn-standin yorn-admin-demo

setting() { sed -n "s/^$1:STRING=//p" build/CMakeCache.txt; }
port=$(setting YORN_DEMO_PORT)
apiKey=$(setting YORN_DEMO_API_KEY)
adminEmail=$(setting YORN_DEMO_ADMIN_EMAIL)
adminPassword=$(setting YORN_DEMO_ADMIN_PASSWORD)

log=build/standin-demo.log
# --seed-demo fills a new demo-data/ with the demo workspace, and fills in what a file lost
# there took away; the rest of the existing data is left alone.
build/standin/yorn-standin --port "$port" --data demo-data \
    --certificate build/tls/server.pem --key build/tls/server.key --api-key "$apiKey" \
    --rules standin/database.rules.json --seed-demo >"$log" 2>&1 &
standin=$!
trap 'kill "$standin" 2>/dev/null; wait "$standin" 2>/dev/null || true' EXIT

# It says "ready" once it listens and the workspace is in place.
for ((tenths = 0; tenths < 600; ++tenths)); do
    grep -q '^yorn-standin: ready$' "$log" && break
    if ! kill -0 "$standin" 2>/dev/null; then
        cat "$log" >&2
        echo "demo: the stand-in backend did not start on port $port." >&2
        echo "demo: if another program uses that port, choose a free one:" \
            "YORN_DEMO_PORT=<port> scripts/demo.sh" >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q '^yorn-standin: ready$' "$log"; then
    cat "$log" >&2
    echo "demo: the stand-in backend on port $port did not get ready within a minute." >&2
    exit 1
fi

echo "Stand-in backend: https://127.0.0.1:$port (data in $(pwd)/demo-data, log in $(pwd)/$log)"
echo "Verification e-mails land in $(pwd)/demo-data/outbox.txt: open a link to verify the address"
echo "(e.g. curl --cacert build/tls/ca.pem '<link>')."
echo "Demo administrator of viaggi-parma: $adminEmail, password $adminPassword"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    xvfb-run -a build/demo/yorn-admin-demo &
else
    build/demo/yorn-admin-demo &
fi
console=$!
# Whichever ends first: the console ends the demo; a stand-in that stops is reported at once.
ended=
wait -n -p ended "$standin" "$console" && status=0 || status=$?
if [ "$ended" = "$standin" ]; then
    echo "demo: the stand-in backend stopped (exit status $status): the console can no longer" \
        "reach https://127.0.0.1:$port. Close the console and run scripts/demo.sh again." >&2
    wait "$console" || true
    exit 1
fi
exit "$status"
