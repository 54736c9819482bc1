#!/usr/bin/env bash
# Installs what building and testing Trovane needs on Debian 12. Idempotent:
# when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libsqlite3-dev
  qcoro-qt6-dev
  libboost-dev nlohmann-json3-dev libicu-dev libssl-dev openssl
  clang libclang-rt-14-dev clang-format
  curl python3 iproute2 procps
  # The window: Qt Quick with Controls 2 (Material), Widgets for the file dialogs, Svg
  # for the drawn icons, and the QML modules it imports at run time.
  qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qtquick
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qttest
  # Fonts for all fifteen languages (Arabic, Devanagari and CJK would be boxes otherwise).
  fonts-noto-core fonts-noto-ui-core fonts-noto-cjk
  # Looking at and driving the real window: a virtual X server, screenshots, and the
  # accessibility bus the end-to-end test reads the window through.
  xvfb xauth imagemagick xdotool at-spi2-core python3-pyatspi dbus-x11
  # The small-files benchmark compares with rsync over ssh on loopback.
  openssh-server openssh-client rsync
  # QR codes (drawn and read), the camera of the code scanner, Bluetooth LE.
  libzxing-dev qt6-multimedia-dev qml6-module-qtmultimedia qt6-connectivity-dev
  # The Debian package: the checks of its desktop entry, AppStream data and the package
  # itself (its icons are drawn with rsvg, below).
  desktop-file-utils appstream lintian dpkg-dev
  # The tray and notifications under a virtual X server: a tray host and a
  # notification server; the desktop's session bus comes from dbus.
  trayer notification-daemon dbus
  # The Windows programs: cross-built with MinGW-w64 (POSIX threads) against the Windows
  # toolchain, whose Qt tools come from the host's Qt (shader baker included), packed
  # with NSIS (the toolchain archive is zstd), the icons drawn to pictures with rsvg (for the
  # Debian package too),
  # and run under Wine (with its own fonts: Tahoma for the text, Marlett for the frame).
  g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  qt6-shadertools-dev nsis zstd librsvg2-bin wine64 wine fonts-wine
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
