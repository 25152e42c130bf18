#!/usr/bin/env bash
# Shows that test runs never meet: two complete test runs, from two build trees (build/ and
# build-twin/), start at the same moment, five times over (or as often as the first argument
# says). Every run must pass; the log of a failed one is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}

scripts/setup.sh
scripts/install-emulator.sh
cmake -S . -B build-twin -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DYORN_WARNINGS_AS_ERRORS=ON
cmake --build build-twin --target yorn-tests

trees=(build build-twin)
failures=0
for ((round = 1; round <= rounds; ++round)); do
    runs=()
    for tree in "${trees[@]}"; do
        QT_QPA_PLATFORM=offscreen ctest --test-dir "$tree" --output-on-failure -j "$(nproc)" \
            >"$tree/side-by-side.log" 2>&1 &
        runs+=($!)
    done
    for index in "${!trees[@]}"; do
        tree=${trees[$index]}
        if wait "${runs[$index]}"; then
            echo "round $round, $tree: $(grep -o '[0-9]*% tests passed.*' "$tree/side-by-side.log")"
        else
            failures=$((failures + 1))
            echo "round $round, $tree: FAILED" >&2
            cat "$tree/side-by-side.log" >&2
        fi
    done
done
if ((failures)); then
    echo "side-by-side: $failures of $((2 * rounds)) runs failed" >&2
    exit 1
fi
echo "side-by-side: all $((2 * rounds)) runs passed"
