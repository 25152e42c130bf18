#!/usr/bin/env bash
# Builds the test programs with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ and runs them: any finding (a memory error, undefined behaviour or a leak)
# ends its program with a failure. Run after scripts/test.sh, which installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizers=-fsanitize=address,undefined
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DYORN_WARNINGS_AS_ERRORS=ON \
    "-DCMAKE_CXX_FLAGS=$sanitizers -fno-sanitize-recover=all -fno-omit-frame-pointer -O1" \
    "-DCMAKE_EXE_LINKER_FLAGS=$sanitizers"
cmake --build build-sanitize --target yorn-tests

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$PWD/tests/leak-suppressions.txt:print_suppressions=0"
# Qt's own event loop instead of GLib's: the leak checker of GCC 12 crashes on the thread-local
# storage that GLib's loop sets up under glibc 2.36, before it has looked for any leak.
export QT_NO_GLIB=1
QT_QPA_PLATFORM=offscreen ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
