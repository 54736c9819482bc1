#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The house rules first, they take a second: includes only run down the layers
# (the build checks it too), and the C++ files are as clang-format writes them.
python3 scripts/check_layers.py
bash scripts/check_format.sh
# Warnings are errors here, on every target.
bash scripts/build.sh -DTROVANE_WERROR=ON
# The parsers that take outside input, fuzzed for a bounded time.
TROVANE_FUZZ_SECONDS=${TROVANE_FUZZ_SECONDS:-20} bash scripts/fuzz.sh
# The unit tests again under AddressSanitizer (TROVANE_SANITIZE=0 skips it).
if [[ ${TROVANE_SANITIZE:-1} != 0 ]]; then
  bash scripts/sanitize.sh
fi
# Windows: the programs cross-built, packed and run under Wine against the Linux build.
# A missing toolchain or Wine skips it (77) with its reason; a failure fails the run
# once the suite below has run too.
windows_status=0
bash scripts/windows_check.sh || windows_status=$?
if ((windows_status == 77)); then
  echo "windows_check: skipped"
  windows_status=0
fi
# Last, so its summary closes the output: the whole suite on the normal build.
cd "${TROVANE_BUILD_DIR:-build}"
ctest --output-on-failure --parallel 2 --timeout 900
if ((windows_status != 0)); then
  echo "windows_check failed with $windows_status" >&2
  exit "$windows_status"
fi
