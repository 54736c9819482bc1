#!/usr/bin/env bash
# Builds the Windows host's Win32 code and its test program with MinGW-w64, and runs the
# test program under Wine in a throw-away prefix (headless, on Xvfb). A change that breaks
# the Windows build fails here. Exits 77 (skipped) when MinGW or Wine is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE_DIR=$PWD
BUILD_DIR=${TROVANE_WINDOWS_BUILD_DIR:-build/windows}

if ! command -v x86_64-w64-mingw32-g++ >/dev/null; then
  echo "SKIP: MinGW-w64 (g++-mingw-w64-x86-64) is not installed; the Windows build was not checked"
  exit 77
fi
cmake -S host/windows -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$SOURCE_DIR/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$BUILD_DIR"
# The Windows program's own start: its Win32 part compiled against the shape of the one
# Qt type it names (no Qt for Windows here).
x86_64-w64-mingw32-g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN \
  -DNOMINMAX -D_WIN32_WINNT=0x0A00 -I. -Itests/windows/qt_stub host/windows_main.cpp

if ! command -v wine >/dev/null || ! command -v xvfb-run >/dev/null; then
  echo "SKIP: Wine or Xvfb is not installed; the Windows build passed, its test program did not run"
  exit 77
fi
PREFIX=$(mktemp -d /tmp/trovane-wine.XXXXXX)
cleanup() {
  # Ends this prefix's own wine server, which this script started, and nothing else.
  WINEPREFIX=$PREFIX wineserver -k 2>/dev/null || true
  rm -rf "$PREFIX"
}
trap cleanup EXIT
export WINEPREFIX=$PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Windows need a display; the test program's windows go to a private Xvfb screen.
status=0
xvfb-run -a -s "-screen 0 1920x1080x24" wine "$BUILD_DIR/test_windows_host.exe" >"$PREFIX/output" 2>&1 || status=$?
# Wine's own notes about creating the prefix and the display going away are noise.
grep -v -e '^wine:' -e '^X connection' "$PREFIX/output" || true
exit "$status"
