#!/usr/bin/env bash
# Builds with AddressSanitizer and runs the unit tests (not the e2e label, whose
# timings a sanitized build stretches). Coroutine code is where memory faults
# hide (object lifetimes across waits), so this runs with every test command.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=build-asan
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
cd "$BUILD_DIR"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 ctest --label-exclude e2e --parallel 2 --timeout 900 --output-on-failure
