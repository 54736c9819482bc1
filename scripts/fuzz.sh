#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and, for each: first runs the large
# inputs made here once, the shapes that crashed, froze or bloated the receiver
# (deep nesting, endless host lists, huge value counts); then fuzzes for a
# bounded time (TROVANE_FUZZ_SECONDS, default 20) from the seed corpus in
# fuzz/corpus. The large inputs stay out of the fuzzed corpus: mutating
# megabytes would leave a few hundred runs in the time given.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${TROVANE_FUZZ_SECONDS:-20}
BUILD_DIR=build-fuzz
# Limits of every run, so that a run cannot hide a blow-up:
# - inputs up to 1.1 MB, the size of the large inputs (where the faults showed),
#   so fuzzing may grow an input that far;
# - 5 s per input: the largest seed takes well under a second under the
#   sanitizers, while a quadratic step over a long list takes far longer;
# - 1 GiB of memory: a run peaks near 500 MiB, most of it the sanitizers'
#   quarantine of freed memory, so only a tree past its bounds or a buffer
#   that grows without end gets there.
LIMITS=(-max_len=1100000 -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=1024)
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTROVANE_FUZZ=ON -DTROVANE_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target fuzz_http_request fuzz_session_body fuzz_peer_record

# Writes the large inputs of target $1 into folder $2.
large_seeds() {
  python3 - "$1" "$2" <<'PY'
import json, sys
target, folder = sys.argv[1], sys.argv[2]
def write(name, text):
    with open(f"{folder}/large_{name}.json", "w") as out:
        out.write(text)
deep = "[" * 500_000 + "]" * 500_000
if target == "session_body":
    write("nesting", '{"files":' + deep + "}")
    write("values", '{"files":[' + "{}," * 299_999 + "{}]}")
elif target == "peer_record":
    record = {"deviceId": "d", "deviceName": "n", "host": "10.0.0.1", "port": 42443, "fingerprint": "ab",
              "expiresAt": "2099-01-01T00:00:00.000Z",
              "hosts": [f"10.{i >> 16}.{(i >> 8) & 255}.{i & 255}" for i in range(50_000)]}
    write("hosts", json.dumps(record, separators=(",", ":")))
    write("nesting", '{"deviceId":"d","introducedBy":' + deep + "}")
PY
}

ARTIFACTS=$BUILD_DIR/artifacts
mkdir -p "$ARTIFACTS"
# Runs fuzz target $1 with the limits and the further arguments; stops the script on a finding.
run_target() {
  local target=$1 log status=0
  shift
  log=$(mktemp)
  "$BUILD_DIR/fuzz/fuzz_$target" "${LIMITS[@]}" -artifact_prefix="$ARTIFACTS/" "$@" >"$log" 2>&1 || status=$?
  grep -E "^(Executed|#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)" "$log" || true
  rm -f "$log"
  if [[ $status -ne 0 ]]; then
    echo "fuzz: $target found a crash, a time-out or a memory blow-up (exit $status); input kept in $ARTIFACTS"
    exit 1
  fi
}

for target in http_request session_body peer_record; do
  large=$(mktemp -d)
  large_seeds "$target" "$large"
  if compgen -G "$large/*" >/dev/null; then
    echo "fuzz: $target, large inputs"
    run_target "$target" "$large"/*
  fi
  rm -rf "$large"
  corpus=$(mktemp -d)
  cp fuzz/corpus/$target/* "$corpus"/
  echo "fuzz: $target for ${SECONDS_EACH}s"
  run_target "$target" -max_total_time="$SECONDS_EACH" -print_final_stats=1 "$corpus"
  rm -rf "$corpus"
done
