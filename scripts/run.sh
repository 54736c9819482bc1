#!/usr/bin/env bash
# Installs what is needed, builds, and opens the Trovane window. Arguments go to
# `trovane` (files to queue, --profile DIR, --language CODE).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=${TROVANE_BUILD_DIR:-build}
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "run: to receive files without a window: $BUILD_DIR/cli/trovane-cli receive" >&2
  exit 1
fi
exec "$BUILD_DIR/host/trovane" "$@"
