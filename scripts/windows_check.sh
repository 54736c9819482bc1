#!/usr/bin/env bash
# The Windows stage of the tests, run by scripts/test.sh:
#   1. the Windows host's Win32 code and its test program, built with MinGW-w64 and run
#      under Wine;
#   2. trovane.exe and trovane-cli.exe built with the cross toolchain, staged and packed
#      into the installer (scripts/windows_build.sh);
#   3. the installed programs end to end under Wine against the Linux trovane-cli
#      (scripts/windows_e2e.sh).
# Exits 77 (skipped), saying why, when MinGW, the toolchain archive or Wine is missing;
# TROVANE_BUILD_TOOLCHAIN=1 builds a missing toolchain from Debian's source packages
# instead. `windows_check.sh host` runs step 1 alone.
set -euo pipefail
cd "$(dirname "$0")/.."
SOURCE_DIR=$PWD
BUILD_DIR=${TROVANE_WINDOWS_BUILD_DIR:-build/windows}
LINUX_BUILD_DIR=${TROVANE_BUILD_DIR:-build}
SHOTS=${TROVANE_WINDOWS_SHOTS:-$LINUX_BUILD_DIR/windows-shots}
stage_start=$SECONDS
phase_start=$SECONDS
phase() {
  echo "windows_check: $1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}
skip() {
  echo "SKIP: $*"
  exit 77
}

if ! command -v x86_64-w64-mingw32-g++ >/dev/null; then
  skip "MinGW-w64 (g++-mingw-w64-x86-64) is not installed; the Windows build was not checked"
fi
if ! command -v wine >/dev/null || ! command -v Xvfb >/dev/null; then
  skip "Wine or Xvfb is not installed; nothing of Windows was run"
fi

cmake -S host/windows -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$SOURCE_DIR/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$BUILD_DIR"
PREFIX=$(mktemp -d /tmp/trovane-wine.XXXXXX)
cleanup() {
  # Ends this prefix's own wine server, which this script started, and nothing else.
  WINEPREFIX=$PREFIX wineserver -k 2>/dev/null || true
  rm -rf "$PREFIX"
}
trap cleanup EXIT
# The test program's windows go to a private Xvfb screen.
status=0
WINEPREFIX=$PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  xvfb-run -a -s "-screen 0 1920x1080x24" wine "$BUILD_DIR/test_windows_host.exe" >"$PREFIX/output" 2>&1 || status=$?
# Wine's own notes about creating the prefix and the display going away are noise.
grep -v -e '^wine:' -e '^X connection' "$PREFIX/output" || true
((status == 0)) || exit "$status"
phase "the Win32 host test"
[[ ${1:-} == host ]] && exit 0

if [[ ${TROVANE_BUILD_TOOLCHAIN:-0} != 1 ]] && ! TROVANE_FIND_TOOLCHAIN_ONLY=1 bash scripts/windows_build.sh >/dev/null; then
  skip "no Windows toolchain archive (trovane-mingw64-toolchain.tar.zst in \$TROVANE_WINDOWS_TOOLCHAIN or ../shared/toolchains); TROVANE_BUILD_TOOLCHAIN=1 builds it"
fi
build_status=0
installer=$(bash scripts/windows_build.sh | tail -1) || build_status=$?
((build_status == 77)) && skip "a tool the Windows build needs is missing (see above)"
((build_status == 0)) || exit "$build_status"
echo "windows_check: installer $installer ($(du -h "$installer" | cut -f1), $(stat -c %s "$installer") bytes)"
phase "the Windows build, stage and installer"

if [[ ! -x $LINUX_BUILD_DIR/cli/trovane-cli ]]; then
  skip "no Linux trovane-cli in $LINUX_BUILD_DIR to send from; the Windows programs were built, not run"
fi
bash scripts/windows_e2e.sh "$installer" "$LINUX_BUILD_DIR/cli/trovane-cli" "$SHOTS"
phase "the Wine end-to-end test"
echo "windows_check: the Windows stage took $((SECONDS - stage_start)) s"
