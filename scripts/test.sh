#!/usr/bin/env bash
# Builds everything and runs the whole test suite, in parallel, against the local stand-in.
# Besides what the demo needs, the tests use Node.js and the pinned Firebase accounts emulator.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/install-emulator.sh
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$(nproc)"
