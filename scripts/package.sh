#!/usr/bin/env bash
# Builds the Debian package of Trovane into build-package/ (override with
# TROVANE_PACKAGE_DIR) with Debian's hardening flags, and prints its path as the
# last line. Install it with `apt-get install ./trovane_VERSION_ARCH.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${TROVANE_PACKAGE_DIR:-build-package}
JOBS=${TROVANE_JOBS:-$(nproc)}

# Debian's hardening: fortified functions, stack protector, full RELRO with immediate binding.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
# Given on every configure, so a build folder made before takes them too.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_INSTALL_PREFIX=/usr -DTROVANE_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target trovane trovane-cli trovane_dist_files
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
deb=$(ls -t "$BUILD_DIR"/trovane_*.deb | head -n 1)
realpath "$deb"
