#!/usr/bin/env bash
# Installs what is needed, builds, and starts Trovane: the command line's
# receiver, until the desktop window exists. Arguments go to `trovane-cli receive`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec "${TROVANE_BUILD_DIR:-build}/cli/trovane-cli" receive "$@"
