#!/usr/bin/env bash
# Installs what the account tests' second peer needs: Node.js, and the Firebase Local Emulator
# Suite's accounts emulator pinned in tests/emulator. It needs Node.js 20 or newer (Debian 12's
# own is 18); with an older one the emulator tests are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    scripts/install-packages.sh nodejs npm
fi
emulator=tests/emulator
if [ "$(node -p 'process.versions.node.split(".")[0]')" -ge 20 ]; then
    if [ ! "$emulator/node_modules/.package-lock.json" -nt "$emulator/package-lock.json" ]; then
        (cd "$emulator" && npm ci --ignore-scripts --no-audit --no-fund)
    fi
else
    echo "setup: Node.js $(node --version) is older than 20: the accounts emulator tests will be skipped" >&2
fi
