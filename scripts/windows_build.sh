#!/usr/bin/env bash
# Builds Trovane for Windows on Linux: trovane.exe and trovane-cli.exe, cross-built with
# the MinGW-w64 toolchain (Qt 6.4 and the libraries, built for Windows), staged with every
# DLL, plugin and QML module they load, and packed into a per-user installer with NSIS.
# Prints the installer's path as its last line.
#
# The toolchain archive is looked for in $TROVANE_WINDOWS_TOOLCHAIN, then in the team's
# shared folder beside the source tree; where there is none, scripts/windows_toolchain.sh
# builds it from Debian's source packages (about ten minutes on 15 cores). It is unpacked
# once into the cache folder, where the Windows build folder stays too:
#   ${TROVANE_CACHE:-$HOME/.cache/trovane}/{mingw,windows-build/<tree>,windows-stage}
# Exits 77 (skipped) when the cross compiler or NSIS is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE_DIR=$PWD
CACHE=${TROVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trovane}
# One build folder per source tree: CMake ties a build folder to the tree that made it, and
# a second clone must neither fail on nor rebuild the first one's folder.
SOURCE_KEY=$(printf '%s' "$SOURCE_DIR" | sha256sum | cut -c1-12)
BUILD_DIR=${TROVANE_WINDOWS_APP_BUILD_DIR:-$CACHE/windows-build/$SOURCE_KEY}
STAGE_DIR=${TROVANE_WINDOWS_STAGE_DIR:-$CACHE/windows-stage}
JOBS=${TROVANE_JOBS:-8}
ARCHIVE_NAME=trovane-mingw64-toolchain.tar.zst

find_toolchain_archive() {
  local candidate
  for candidate in "${TROVANE_WINDOWS_TOOLCHAIN:-}" "$SOURCE_DIR/../shared/toolchains" \
    "$SOURCE_DIR/../../shared/toolchains" "$CACHE/toolchain-build/dist"; do
    if [[ -n $candidate && -f $candidate/$ARCHIVE_NAME ]]; then
      (cd "$candidate" && pwd)
      return
    fi
  done
}
TOOLCHAIN_DIR=$(find_toolchain_archive)
# The unpacked prefix is kept while the archive is the same one; a clone that finds no
# archive beside it uses the one unpacked before.
PREFIX=$CACHE/mingw
CACHED=$PREFIX/.archive-sha256
# For scripts/windows_check.sh: only whether there is a toolchain.
if [[ ${TROVANE_FIND_TOOLCHAIN_ONLY:-0} == 1 ]]; then
  [[ -n $TOOLCHAIN_DIR || -f $CACHED ]]
  exit
fi

for tool in x86_64-w64-mingw32-g++-posix makensis zstd rsvg-convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (bash scripts/setup.sh installs it); Windows was not built"
    exit 77
  fi
done

if [[ -z $TOOLCHAIN_DIR && ! -f $CACHED ]]; then
  echo "windows_build: no toolchain archive found; building it from Debian's source packages" >&2
  ROOT=$CACHE/toolchain-build bash "$SOURCE_DIR/scripts/windows_toolchain.sh" prereqs sources fresh openssl icu \
    sqlite qtbase qtdeclarative qtshadertools qtmultimedia qtconnectivity zxing qcoro headers helpers runtime stage \
    pack >&2
  TOOLCHAIN_DIR=$CACHE/toolchain-build/dist
fi

if [[ -n $TOOLCHAIN_DIR ]]; then
  archive_sum=$(sha256sum "$TOOLCHAIN_DIR/$ARCHIVE_NAME" | cut -d' ' -f1)
  if [[ ! -f $CACHED || $(cat "$CACHED") != "$archive_sum" ]]; then
    echo "windows_build: unpacking the toolchain into $CACHE" >&2
    rm -rf "$PREFIX"
    mkdir -p "$CACHE"
    tar -C "$CACHE" -I zstd -xf "$TOOLCHAIN_DIR/$ARCHIVE_NAME"
    echo "$archive_sum" >"$CACHED"
  fi
fi

cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" -DTROVANE_TESTS=OFF >&2
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target trovane trovane-cli >&2

bash "$SOURCE_DIR/scripts/windows_stage.sh" "$PREFIX" "$BUILD_DIR" "$STAGE_DIR" >&2

# The version comes from the program's own version block.
version=$(sed -n 's/^#define TROVANE_VERSION_TEXT "\(.*\)"/\1/p' "$SOURCE_DIR/host/windows/resources/version.h")
version_number=$(sed -n 's/^#define TROVANE_VERSION_NUMBER \(.*\)/\1/p' "$SOURCE_DIR/host/windows/resources/version.h" |
  tr -d ' ' | tr ',' '.')
INSTALLER=$BUILD_DIR/trovane-$version-setup.exe
makensis -V2 -DSTAGE="$STAGE_DIR" -DOUTFILE="$INSTALLER" -DICON="$BUILD_DIR/host/windows/trovane.ico" \
  -DVERSION="$version" -DVERSION_NUMBER="$version_number" "$SOURCE_DIR/packaging/windows/trovane.nsi" >&2
echo "$INSTALLER"
