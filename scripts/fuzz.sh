#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (TROVANE_FUZZ_SECONDS, default 20) from the seed corpus in fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${TROVANE_FUZZ_SECONDS:-20}
BUILD_DIR=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTROVANE_FUZZ=ON -DTROVANE_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target fuzz_http_request fuzz_session_body fuzz_peer_record
for target in http_request session_body peer_record; do
  corpus=$(mktemp -d)
  cp fuzz/corpus/$target/* "$corpus"/
  echo "fuzz: $target for ${SECONDS_EACH}s"
  "$BUILD_DIR/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" 2>&1 | grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)" || true
  status=${PIPESTATUS[0]}
  rm -rf "$corpus"
  if [[ $status -ne 0 ]]; then
    echo "fuzz: $target found a crash (exit $status)"
    exit 1
  fi
done
