#!/usr/bin/env bash
# Builds everything in release mode and runs the benchmark program: minimum and median of
# repeated runs, each beside its goal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-bench --target yorn-bench
build-bench/bench/yorn-bench "$@"
