#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd "${TROVANE_BUILD_DIR:-build}"
ctest --output-on-failure --parallel 2 --timeout 900
