#!/bin/bash
# =====================================================================================
# The project's copy of the team's toolchain build (scripts/windows_build.sh runs it with
# the steps up to "pack" where no toolchain archive is found); MANIFEST.txt beside the
# archive it makes says what the prefix holds and why.
# build-toolchain.sh — a complete, relocatable Windows x64 cross toolchain prefix
# (x86_64-w64-mingw32, POSIX thread model) for C++20 Qt 6.4 applications, built on
# Debian 12 from Debian's own source packages, packed as ONE archive.
#
# One prefix ($PREFIX, packed as "mingw/") holds:
#   OpenSSL 3.0, ICU 72 (uc/i18n/data/io), SQLite 3.40 (DLL + import lib + header + .pc),
#   Qt 6.4.2: qtbase, qtdeclarative (Qml/Quick/Controls2 incl. Material), qtmultimedia
#   (Windows Media Foundation backend), qtconnectivity (Bluetooth only; MinGW => dummy
#   backend, see connectivity()), zxing-cpp 1.4, QCoro 0.8 (Core/Network/Qml/Quick),
#   header-only nlohmann/json 3.11 + Boost 1.74 (copied from the host), the MinGW runtime
#   DLLs, a relocatable CMake toolchain file, deploy + Wine helper scripts.
#   qtsvg 6.4.2 is NOT included: its orig tarball is not downloadable (404) in any suite.
# Host tools (moc, rcc, qmlcachegen, qsb, ...) come from the installed Debian Qt 6.4.2
# (QT_HOST_PATH=/usr), so the same Debian packages are needed wherever the toolchain is used.
#
# usage:  ROOT=<empty build folder> bash build-toolchain.sh [all | <step> ...]
#   steps (in order): prereqs sources fresh openssl icu sqlite qtbase qtdeclarative
#                     qtshadertools qtmultimedia qtconnectivity zxing qcoro headers helpers runtime stage
#                     pack demo selftest manifest
# Everything is written below $ROOT, $ROOT/aptsrc (apt state for deb-src) and, by "test",
# $ELSEWHERE (where the archive is unpacked and used). Network: Debian's archive via
# apt only (private apt config, /etc/apt untouched). Wall time of every step is appended
# to $ROOT/logs/times.txt.
# =====================================================================================
set -euo pipefail
ROOT=${ROOT:-$PWD/toolchain-build}
JOBS=${JOBS:-$(nproc)}
SRC=$ROOT/src; BLD=$ROOT/build; LOG=$ROOT/logs; DIST=$ROOT/dist
PREFIX=$ROOT/prefix                 # the one target prefix (built here, never shipped as is)
STAGE_TOP=$ROOT/stage; STAGE=$STAGE_TOP/mingw   # stripped + relocated copy that gets packed
TC=$PREFIX/lib/cmake/mingw-posix.cmake          # CMake toolchain file, lives inside the prefix
ARCHIVE=$DIST/trovane-mingw64-toolchain.tar.zst
ELSEWHERE=${ELSEWHERE:-$ROOT/elsewhere}        # test location: the archive is unpacked to $ELSEWHERE/mingw
QTV=6.4.2
TP=x86_64-w64-mingw32
# Debian source package versions (bookworm / bookworm-security), checked against the .dsc files
declare -A DEBVER=( [qt6-base]=6.4.2+dfsg-10 [qt6-declarative]=6.4.2+dfsg-1 [qt6-shadertools]=6.4.2-1 [qt6-multimedia]=6.4.2-5
  [qt6-connectivity]=6.4.2-1 [openssl]=3.0.20-1~deb12u2 [icu]=72.1-3+deb12u1 [sqlite3]=3.40.1-2+deb12u2
  [zxing-cpp]=1.4.0-3 [qcoro]=0.8.0-1 [wine]=8.0~repack-4 [qt6-svg]=6.4.2-2 )
# __FILE__ strings (Q_ASSERT_X, qFatal, ...) must not leak the build path into the DLLs
export CFLAGS="-ffile-prefix-map=$ROOT/=" CXXFLAGS="-ffile-prefix-map=$ROOT/="
mkdir -p "$SRC" "$BLD" "$LOG" "$DIST"

step() { echo; echo "=== $* ($(date +%T))"; }
# timed <label> <command...>: run, log wall time to $LOG/times.txt
timed() { local l=$1; shift; local t0=$(date +%s.%N); "$@"; local rc=$?
          printf '%-34s %8.1f s\n' "$l" "$(echo "$(date +%s.%N) - $t0" | bc)" | tee -a "$LOG/times.txt"; return $rc; }
APT="-o Dir::Etc::sourcelist=$ROOT/aptsrc/sources.list -o Dir::Etc::sourceparts=/nonexistent -o Dir::State::Lists=$ROOT/aptsrc/lists"

# -------------------------------------------------------------------------------------
# 0. Host prerequisites (Debian packages). Host Qt 6.4.2 provides the build tools; the
#    same host packages are needed by users of the toolchain (see MANIFEST.txt).
# -------------------------------------------------------------------------------------
prereqs() {
  step "0. host packages"
  local pk="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine xvfb
            xdotool imagemagick zstd bc cmake ninja-build tcl pkgconf python3 openssl
            qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-shadertools-dev
            libboost1.74-dev nlohmann-json3-dev"
  local missing=$(for p in $pk; do dpkg -s $p >/dev/null 2>&1 || echo $p; done)
  [ -z "$missing" ] || apt-get install -y $missing
  # Qt 6 needs the POSIX thread model (std::thread etc.); the toolchain file names the
  # *-posix compilers explicitly instead of touching update-alternatives.
  $TP-g++-posix -v 2>&1 | grep -q 'Thread model: posix'
}

# -------------------------------------------------------------------------------------
# 1. Sources from Debian (private apt config; /etc/apt is not edited). Unpacked fresh
#    every time; only Debian's upstream bug/CVE fixes are applied, plus what the build
#    needs (SQLite amalgamation, wintab headers).
# -------------------------------------------------------------------------------------
sources() {
  step "1. Debian source packages"
  mkdir -p $ROOT/aptsrc/lists/partial
  cat > $ROOT/aptsrc/sources.list <<'EOT'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian bookworm-backports main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOT
  apt-get $APT update
  cd "$SRC"
  local p pkgs=""
  for p in qt6-base qt6-declarative qt6-shadertools qt6-multimedia qt6-connectivity openssl icu sqlite3 zxing-cpp qcoro wine; do
    ls ${p}_*.dsc >/dev/null 2>&1 || pkgs="$pkgs $p"
  done
  [ -z "$pkgs" ] || apt-get $APT source --download-only $pkgs
  # qt6-svg: bookworm (and bookworm-updates/-security/-backports, which carry no qt6-svg)
  # serve only the .dsc: qt6-svg_6.4.2.orig.tar.xz and the .debian.tar.xz return 404;
  # trixie/sid have 6.8.2/6.11.x, which need a newer qtbase. So qtsvg is skipped.
  if apt-get $APT source --download-only qt6-svg > "$LOG/qt6-svg-download.log" 2>&1; then
    echo "qt6-svg downloaded (but not built by this script)"
  else
    echo "WARNING: qt6-svg 6.4.2 source not downloadable:"; grep -E '^E:' "$LOG/qt6-svg-download.log" || true
  fi
  for p in "${!DEBVER[@]}"; do [ -e ${p}_${DEBVER[$p]}.dsc ] || echo "NOTE: ${p}_${DEBVER[$p]}.dsc missing"; done

  step "1b. unpack + Debian's upstream fixes"
  rm -rf qtbase-everywhere-src-$QTV deb-base && tar xf qt6-base_6.4.2+dfsg.orig.tar.xz
  mkdir -p deb-base && tar xf qt6-base_${DEBVER[qt6-base]}.debian.tar.xz -C deb-base
  #   CVE fixes + Debian's reproducible-build patch that drops the build path
  #   (QT_SOURCE_TREE) from the installed QtBuildInternalsExtra.cmake
  for p in cve-2023-32762.diff cve-2023-32763.diff cve-2023-33285.diff cve-2023-24607.patch \
           build_path_embedded_qtbuildinternalsextra_cmake.patch; do
    patch -s -d qtbase-everywhere-src-$QTV -p1 < deb-base/debian/patches/$p
  done
  rm -rf qtdeclarative-everywhere-src-$QTV && tar xf qt6-declarative_6.4.2+dfsg.orig.tar.xz
  rm -rf qtshadertools-everywhere-src-$QTV && tar xf qt6-shadertools_6.4.2.orig.tar.xz
  rm -rf qtmultimedia-everywhere-src-$QTV deb-mm && tar xf qt6-multimedia_6.4.2.orig.tar.xz
  mkdir -p deb-mm && tar xf qt6-multimedia_${DEBVER[qt6-multimedia]}.debian.tar.xz -C deb-mm
  #   upstream fix QTBUG-108221 (crash listing devices without audio backend), as in Debian
  patch -s -d qtmultimedia-everywhere-src-$QTV -p1 < deb-mm/debian/patches/provide_default_implementation_for_qplatformmediadevices.patch
  rm -rf qtconnectivity-everywhere-src-$QTV && tar xf qt6-connectivity_6.4.2.orig.tar.xz
  rm -rf openssl-3.0.20 && tar xf openssl_3.0.20.orig.tar.gz
  rm -rf icu deb-icu && tar xf icu_72.1.orig.tar.gz
  mkdir -p deb-icu && tar xf icu_${DEBVER[icu]}.debian.tar.xz -C deb-icu
  for p in ICU-22198.patch 0001-ICU-22973-Fix-buffer-overflow-by-using-CharString.patch; do
    patch -s -d icu -p1 < deb-icu/debian/patches/$p
  done
  rm -rf sqlite3-3.40.1 deb-sqlite3 && tar xf sqlite3_3.40.1.orig.tar.xz
  mkdir -p deb-sqlite3 && tar xf sqlite3_${DEBVER[sqlite3]}.debian.tar.xz -C deb-sqlite3
  for p in 41-fix_a_bug_in_the_NOT_NULL-IS_NULL_optimization.patch 42-CVE-2025-6965.patch \
           0001-Fix-a-buffer-overread-in-the-sessions-extension-that.patch \
           0002-Avoid-a-stack-overflow-that-could-be-caused-by-a-rec.patch \
           0003-Fix-a-technically-undefined-signed-integer-overflow-.patch; do
    patch -s -d sqlite3-3.40.1 -p1 < deb-sqlite3/debian/patches/$p
  done
  rm -rf zxing-cpp-1.4.0 && tar xf zxing-cpp_1.4.0.orig.tar.xz      # Debian's patches: packaging only
  rm -rf qcoro-0.8.0 && tar xf qcoro_0.8.0.orig.tar.gz               # no Debian patches

  # Debian's +dfsg qtbase tarball lacks src/3rdparty/wintab (needed by the qwindows
  # platform plugin's tablet support). Re-supply wintab.h + pktdef.h from Debian's wine
  # source (LGPL), behind a small shim that provides Wine's AW-helper macros and Wacom's
  # API macro. (Its missing src/3rdparty/sqlite is not needed: Qt uses our SQLite DLL.)
  step "1c. wintab headers from Debian wine source"
  local WT=qtbase-everywhere-src-$QTV/src/3rdparty/wintab
  mkdir -p $WT
  tar xf wine_8.0~repack.orig.tar.xz wine-8.0/include/pktdef.h wine-8.0/include/wintab.h
  cp wine-8.0/include/wintab.h $WT/wine_wintab.h; cp wine-8.0/include/pktdef.h $WT/pktdef.h
  cat > $WT/wintab.h <<'EOT'
/* Shim for Qt's src/3rdparty/wintab (removed from Debian's +dfsg tarball).
 * Wraps Wine's LGPL wintab.h (from Debian source package "wine") and supplies
 * the Wine-only AW helper macros and the Wacom "API" calling-convention macro. */
#ifndef QT_WINTAB_SHIM_H
#define QT_WINTAB_SHIM_H
#include <windows.h>
#ifndef WINELIB_NAME_AW
# ifdef UNICODE
#  define WINELIB_NAME_AW(func) func##W
# else
#  define WINELIB_NAME_AW(func) func##A
# endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
# define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#ifndef API
# define API WINAPI
#endif
#include "wine_wintab.h"
#endif
EOT
}

# mingw_case_fix <dir>: code written on Windows spells some headers with capitals that differ
# from the files: <Mferror.h> (MinGW-w64's headers are all lower case) or "QUrl.h" (qurl.h).
# On a case-sensitive host, rewrite #include <Foo.h> / "Foo.h" to lower case where only the
# lower-case name exists in MinGW-w64's include dir or in the Qt prefix (prints each change).
mingw_case_fix() {
  local inc=/usr/share/mingw-w64/include f h l q
  grep -rlE '#\s*include\s*["<][^">/]*[A-Z][^">/]*\.h[">]' "$1" --include='*.cpp' --include='*.h' | while read -r f; do
    for h in $(grep -oE '#\s*include\s*["<][^">/]*[A-Z][^">/]*\.h[">]' "$f" | sed -E 's/.*["<](.*)[">]/\1/' | sort -u); do
      l=$(echo "$h" | tr A-Z a-z)
      [ -e "$inc/$h" ] || [ -e "$(dirname "$f")/$h" ] && continue
      if [ -e "$inc/$l" ] || ls "$PREFIX"/include/Qt*/"$l" >/dev/null 2>&1; then
        sed -i -E "s#(\#\s*include\s*[\"<])$h([\">])#\1$l\2#" "$f"; echo "$f: $h -> $l"
      fi
    done
  done
}

# -------------------------------------------------------------------------------------
# 1d. Start a fresh prefix and write the relocatable CMake toolchain file into it.
#     Qt's qt.toolchain.cmake chainloads it (made relative in fix_qt_toolchain()).
# -------------------------------------------------------------------------------------
fresh() {
  step "1d. fresh prefix $PREFIX + toolchain file"
  rm -rf "$PREFIX"; mkdir -p "$PREFIX/bin" "$PREFIX/lib/cmake" "$PREFIX/include" "$PREFIX/lib/pkgconfig"
  cat > "$TC" <<'EOT'
# CMake toolchain file: Debian 12 host -> x86_64-w64-mingw32, POSIX thread model (Qt 6 needs it).
# Relocatable: the prefix is the directory two levels above this file (<prefix>/lib/cmake).
# For Qt projects use <prefix>/lib/cmake/Qt6/qt.toolchain.cmake, which includes this file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(_tp x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   /usr/bin/${_tp}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${_tp}-g++-posix)
set(CMAKE_RC_COMPILER  /usr/bin/${_tp}-windres)
set(CMAKE_AR           /usr/bin/${_tp}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${_tp}-ranlib CACHE FILEPATH "")
get_filename_component(MINGW_TOOLCHAIN_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
# Target libraries/headers only from this prefix and the MinGW sysroot
list(APPEND CMAKE_FIND_ROOT_PATH "${MINGW_TOOLCHAIN_PREFIX}" /usr/${_tp})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (FindPkgConfig): only this prefix's .pc files (they use ${pcfiledir}, relocatable)
set(ENV{PKG_CONFIG_LIBDIR} "${MINGW_TOOLCHAIN_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
EOT
}

# -------------------------------------------------------------------------------------
# 2. OpenSSL 3.0 (Debian source "openssl"). Configured for the neutral prefix /mingw64 and
#    installed through DESTDIR, so no build path ends up in libcrypto's compiled-in
#    OPENSSLDIR/ENGINESDIR/MODULESDIR strings. Qt loads it at run time (TLS plugin);
#    applications link it directly (OpenSSL::SSL / OpenSSL::Crypto).
# -------------------------------------------------------------------------------------
openssl() {
  step "2. OpenSSL"
  cd "$SRC/openssl-3.0.20"
  [ -e Makefile ] && make clean >/dev/null 2>&1 || true
  # (OpenSSL's Configure would let CFLAGS from the environment replace its -O3 defaults: unset)
  timed "openssl configure" env -u CFLAGS -u CXXFLAGS ./Configure mingw64 --cross-compile-prefix=$TP- \
        CC=gcc-posix CXX=g++-posix shared no-tests --prefix=/mingw64 --libdir=lib > "$LOG/openssl-configure.log" 2>&1
  timed "openssl build" make -j$JOBS build_sw > "$LOG/openssl-build.log" 2>&1
  rm -rf "$BLD/openssl-destdir"
  timed "openssl install" make DESTDIR="$BLD/openssl-destdir" install_sw > "$LOG/openssl-install.log" 2>&1
  cp -a "$BLD/openssl-destdir/mingw64/." "$PREFIX/"
}

# -------------------------------------------------------------------------------------
# 3. ICU 72 (Debian source "icu"): host build (its data tools run during the cross build),
#    then the cross build, also via the neutral prefix /mingw64 + DESTDIR. Data is packaged
#    as icudt72.dll (full CLDR data).
# -------------------------------------------------------------------------------------
icu() {
  step "3. ICU"
  rm -rf "$BLD/icu-host" "$BLD/icu-mingw" "$BLD/icu-destdir"; mkdir -p "$BLD/icu-host" "$BLD/icu-mingw"
  cd "$BLD/icu-host"
  # (autoconf drops its -O2 default when CFLAGS is set: give it explicitly)
  timed "icu host build" bash -c "CFLAGS=-O2 CXXFLAGS=-O2 '$SRC/icu/source/configure' --disable-tests --disable-samples > '$LOG/icu-host-configure.log' 2>&1 && make -j$JOBS > '$LOG/icu-host-build.log' 2>&1"
  cd "$BLD/icu-mingw"
  timed "icu cross build+install" bash -c "CFLAGS='-O2 $CFLAGS' CXXFLAGS='-O2 $CXXFLAGS' CC=$TP-gcc-posix CXX=$TP-g++-posix '$SRC/icu/source/configure' --host=$TP --with-cross-build='$BLD/icu-host' --prefix=/mingw64 --disable-tests --disable-samples --disable-extras > '$LOG/icu-mingw-configure.log' 2>&1 && make -j$JOBS > '$LOG/icu-mingw-build.log' 2>&1 && make DESTDIR='$BLD/icu-destdir' install > '$LOG/icu-mingw-install.log' 2>&1"
  cp -a "$BLD/icu-destdir/mingw64/." "$PREFIX/"
}

# -------------------------------------------------------------------------------------
# 4. SQLite 3.40.1 (Debian source "sqlite3", with Debian's CVE/bug fixes) as a C library:
#    amalgamation generated on the host (needs tclsh), compiled with Debian's CFLAGS into
#    bin/libsqlite3-0.dll + lib/libsqlite3.dll.a + include/sqlite3.h + lib/pkgconfig/sqlite3.pc.
#    CMake's FindSQLite3 finds it (SQLite3_INCLUDE_DIR / SQLite3_LIBRARY, SQLite::SQLite3);
#    Qt's QSQLITE driver is built against it (FEATURE_system_sqlite).
# -------------------------------------------------------------------------------------
SQLITE_CFLAGS="-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
  -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5
  -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1
  -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
  -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
  -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25
  -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB
  -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_ENABLE_MATH_FUNCTIONS"
sqlite() {
  step "4. SQLite"
  rm -rf "$BLD/sqlite"; mkdir -p "$BLD/sqlite"; cd "$BLD/sqlite"
  timed "sqlite amalgamation (host)" bash -c "CFLAGS=-O2 '$SRC/sqlite3-3.40.1/configure' --disable-tcl > '$LOG/sqlite-configure.log' 2>&1 && make -j$JOBS sqlite3.c > '$LOG/sqlite-amalg.log' 2>&1"
  timed "sqlite dll" $TP-gcc-posix $CFLAGS $SQLITE_CFLAGS -shared -o libsqlite3-0.dll sqlite3.c \
        -Wl,--out-implib,libsqlite3.dll.a -Wl,--enable-auto-image-base
  install -m755 libsqlite3-0.dll "$PREFIX/bin/"
  install -m644 libsqlite3.dll.a "$PREFIX/lib/"
  install -m644 sqlite3.h "$SRC/sqlite3-3.40.1/src/sqlite3ext.h" "$PREFIX/include/"
  cat > "$PREFIX/lib/pkgconfig/sqlite3.pc" <<'EOT'
prefix=${pcfiledir}/../..
exec_prefix=${prefix}
libdir=${exec_prefix}/lib
includedir=${prefix}/include

Name: SQLite
Description: SQL database engine (Windows DLL libsqlite3-0.dll)
Version: 3.40.1
Libs: -L${libdir} -lsqlite3
Cflags: -I${includedir}
EOT
  grep -m1 '#define SQLITE_VERSION ' "$PREFIX/include/sqlite3.h"
}

# -------------------------------------------------------------------------------------
# 5. qtbase for Windows (Release, shared; bundled zlib/pcre2/harfbuzz/freetype/png/jpeg;
#    SQLite driver against our libsqlite3; OpenSSL loaded at run time by the TLS plugin;
#    ICU off (Qt uses the Win32 APIs on Windows); host tools from /usr)
# -------------------------------------------------------------------------------------
qtbase() {
  step "5. qtbase"
  rm -rf "$BLD/qtbase"; mkdir -p "$BLD/qtbase"; cd "$BLD/qtbase"
  timed "qtbase configure" cmake -G Ninja "$SRC/qtbase-everywhere-src-$QTV" \
    -DCMAKE_TOOLCHAIN_FILE="$TC" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON \
    -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF \
    -DINPUT_openssl=runtime -DFEATURE_openssl=ON -DFEATURE_openssl_runtime=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_zstd=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_dbus=OFF -DFEATURE_icu=OFF \
    -DFEATURE_pkg_config=OFF > "$LOG/qtbase-configure.log" 2>&1
  grep -E "OpenSSL \.|SQLite \.|Using system provided SQLite" "$LOG/qtbase-configure.log" || true
  timed "qtbase build" ninja -j$JOBS > "$LOG/qtbase-build.log" 2>&1
  timed "qtbase install" cmake --install . > "$LOG/qtbase-install.log" 2>&1
  fix_qt_toolchain "$PREFIX"
  du -sh "$PREFIX" | tee -a "$LOG/times.txt"
}

# qt.toolchain.cmake records the absolute path of the toolchain file qtbase was configured
# with; point it at the copy inside the prefix, relative to the file itself.
fix_qt_toolchain() {
  local f=$1/lib/cmake/Qt6/qt.toolchain.cmake
  sed -i -E 's#^set\(__qt_initially_configured_toolchain_file ".*"\)#set(__qt_initially_configured_toolchain_file "${CMAKE_CURRENT_LIST_DIR}/../mingw-posix.cmake")#' "$f"
  grep -n '__qt_initially_configured_toolchain_file "' "$f"
}

# Qt modules on top of qtbase: configured with the prefix's qt-cmake
qt_module() {  # qt_module <name> <srcdir> [cmake args...]
  local n=$1 s=$2; shift 2
  rm -rf "$BLD/$n"; mkdir -p "$BLD/$n"; cd "$BLD/$n"
  timed "$n configure" "$PREFIX/bin/qt-cmake" -G Ninja "$s" -DCMAKE_BUILD_TYPE=Release \
     -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF "$@" > "$LOG/$n-configure.log" 2>&1
  timed "$n build" ninja -j$JOBS > "$LOG/$n-build.log" 2>&1
  timed "$n install" cmake --install . > "$LOG/$n-install.log" 2>&1
  du -sh "$PREFIX" | tee -a "$LOG/times.txt"
}

# -------------------------------------------------------------------------------------
# 6. qtdeclarative (QML, Quick, Controls 2 incl. Material, Layouts, Shapes). Uses the host's
#    qsb, qmlcachegen, qmltyperegistrar via QT_HOST_PATH.
# -------------------------------------------------------------------------------------
qtdeclarative() {
  step "6. qtdeclarative"
  qt_module qtdeclarative "$SRC/qtdeclarative-everywhere-src-$QTV"
}

# -------------------------------------------------------------------------------------
# 6b. qtshadertools (target side): qtmultimedia's CMake needs the target Qt6ShaderTools
#     package for qt_internal_add_shaders (the shaders themselves are baked by the host's
#     qsb from qt6-shadertools-dev). Gives Qt6ShaderTools.dll + qt_add_shaders() to apps.
# -------------------------------------------------------------------------------------
qtshadertools() {
  step "6b. qtshadertools"
  qt_module qtshadertools "$SRC/qtshadertools-everywhere-src-$QTV"
}

# -------------------------------------------------------------------------------------
# 7. qtmultimedia with the Windows Media Foundation backend (plugins/multimedia/
#    windowsmediaplugin.dll; camera, capture, player) + WASAPI/WMF audio in Qt6Multimedia.
#    Its FindWMF looks for "Mf", "Mfplat", ... which cannot match MinGW's lower-case
#    libmf.a etc. on a case-sensitive file system: pass the library names as cache
#    variables (no source patch). No FFmpeg/GStreamer; Spatial Audio (resonance-audio)
#    is switched off (not needed).
# -------------------------------------------------------------------------------------
qtmultimedia() {
  step "7. qtmultimedia"
  local wmf="" v
  for v in STRMIIDS:strmiids AMSTRMID:amstrmid DMOGUIDS:dmoguids UUID:uuid MSDMO:msdmo OLE32:ole32 \
           OLEAUT32:oleaut32 MF:mf MFUUID:mfuuid MFPLAT:mfplat MFCORE:mfcore PROPSYS:propsys; do
    wmf="$wmf -DWMF_${v%%:*}_LIBRARY=${v#*:}"
  done
  # build fix (needs qtbase's headers installed, hence here): headers spelled with capitals
  # (<Mferror.h>, "Mfidl.h", <Wmcodecdsp.h>, <Mfreadwrite.h>, <InitGuid.h>, <Dbt.h>,
  # <Functiondiscoverykeys_devpkey.h>, "QUrl.h") do not exist on a case-sensitive host
  mingw_case_fix "$SRC/qtmultimedia-everywhere-src-$QTV/src" | tee -a "$LOG/qtmultimedia-case-fix.txt"
  qt_module qtmultimedia "$SRC/qtmultimedia-everywhere-src-$QTV" $wmf \
    -DFEATURE_ffmpeg=OFF -DFEATURE_gstreamer=OFF -DFEATURE_spatialaudio=OFF -DFEATURE_spatialaudio_quick3d=OFF
  grep -E "Windows Media Foundation|wmsdk|evr\.h|Windows Media SDK" "$LOG/qtmultimedia-configure.log" || true
  ls -la "$PREFIX/plugins/multimedia/"
}

# -------------------------------------------------------------------------------------
# 8. qtconnectivity: Bluetooth only. Qt 6.4's only Windows backend is the WinRT one, which
#    needs the C++/WinRT projection headers (<winrt/Windows.Devices.Bluetooth.h>, generated
#    by cppwinrt.exe from the Windows SDK metadata) and the WRL ABI headers
#    (windows.devices.bluetooth.h) - MinGW-w64 10 ships neither, so the config test
#    "winrt_bt" fails and Qt builds its *dummy* backend: the API compiles and links, but at
#    run time no adapter/device is found. Qt Nfc (also in this repo) is removed afterwards.
# -------------------------------------------------------------------------------------
qtconnectivity() {
  step "8. qtconnectivity (Bluetooth)"
  qt_module qtconnectivity "$SRC/qtconnectivity-everywhere-src-$QTV"
  grep -iE "WinRT Bluetooth|winrt_bt" "$LOG/qtconnectivity-configure.log" | head -3 || true
  ( cd "$PREFIX" && find . -iname '*nfc*' -prune -print | sed 's#^\./##' > "$LOG/nfc-removed.txt" && xargs -r rm -rf < "$LOG/nfc-removed.txt" )
  wc -l < "$LOG/nfc-removed.txt" | sed 's/^/Nfc files removed: /'
}

# -------------------------------------------------------------------------------------
# 9. zxing-cpp 1.4.0 (Debian source "zxing-cpp"): shared libZXing.dll, readers + writers,
#    no examples/tests (so nothing is fetched: BUILD_DEPENDENCIES=LOCAL). CMake package ZXing.
# -------------------------------------------------------------------------------------
zxing() {
  step "9. zxing-cpp"
  rm -rf "$BLD/zxing"; mkdir -p "$BLD/zxing"; cd "$BLD/zxing"
  timed "zxing configure" cmake -G Ninja "$SRC/zxing-cpp-1.4.0" -DCMAKE_TOOLCHAIN_FILE="$TC" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=ON \
    -DBUILD_WRITERS=ON -DBUILD_READERS=ON -DBUILD_EXAMPLES=OFF -DBUILD_BLACKBOX_TESTS=OFF \
    -DBUILD_UNIT_TESTS=OFF -DBUILD_PYTHON_MODULE=OFF -DBUILD_DEPENDENCIES=LOCAL > "$LOG/zxing-configure.log" 2>&1
  timed "zxing build" ninja -j$JOBS > "$LOG/zxing-build.log" 2>&1
  timed "zxing install" cmake --install . > "$LOG/zxing-install.log" 2>&1
}

# -------------------------------------------------------------------------------------
# 10. QCoro 0.8.0 (Debian source "qcoro") for Qt 6: Core, Network, Qml, Quick
#     (no DBus - Qt is built without it; no WebSockets - qtwebsockets is not built).
#     QCoro 0.8 puts its dllexport macro only on the outer classes; on Windows that does not
#     cover the nested awaiter classes (QCoroTimer::WaitForTimeoutOperation,
#     QCoroNetworkReply::WaitForFinishedOperation, ...), so `co_await timer` would not link.
#     Linking the QCoro DLLs with --export-all-symbols fixes that without a source patch.
# -------------------------------------------------------------------------------------
qcoro() {
  step "10. QCoro"
  rm -rf "$BLD/qcoro"; mkdir -p "$BLD/qcoro"; cd "$BLD/qcoro"
  timed "qcoro configure" "$PREFIX/bin/qt-cmake" -G Ninja "$SRC/qcoro-0.8.0" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DUSE_QT_VERSION=6 -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF \
    -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF \
    -DQCORO_WITH_QTNETWORK=ON -DQCORO_WITH_QML=ON -DQCORO_WITH_QTQUICK=ON \
    -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--export-all-symbols > "$LOG/qcoro-configure.log" 2>&1
  timed "qcoro build" ninja -j$JOBS > "$LOG/qcoro-build.log" 2>&1
  timed "qcoro install" cmake --install . > "$LOG/qcoro-install.log" 2>&1
}

# -------------------------------------------------------------------------------------
# 11. Header-only libraries from the host (architecture independent): nlohmann/json 3.11
#     and Boost 1.74 headers, with their CMake package files (made prefix-relative).
# -------------------------------------------------------------------------------------
headers() {
  step "11. nlohmann/json + Boost headers"
  timed "copy headers" bash -c "cp -a /usr/include/nlohmann /usr/include/boost '$PREFIX/include/'"
  mkdir -p "$PREFIX/share/cmake"
  cp -a /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"          # computes ../../.. => prefix
  local v=$(sed -n 's/^Version: //p' /usr/share/pkgconfig/nlohmann_json.pc)
  printf 'prefix=${pcfiledir}/../..\nincludedir=${prefix}/include\n\nName: nlohmann_json\nDescription: JSON for Modern C++\nVersion: %s\nCflags: -I${includedir}\n' "$v" \
    > "$PREFIX/lib/pkgconfig/nlohmann_json.pc"
  rm -rf "$PREFIX/lib/cmake/Boost-1.74.0" "$PREFIX/lib/cmake/boost_headers-1.74.0"
  cp -a /usr/lib/x86_64-linux-gnu/cmake/Boost-1.74.0 /usr/lib/x86_64-linux-gnu/cmake/boost_headers-1.74.0 "$PREFIX/lib/cmake/"
  # Debian's boost_headers-config.cmake sits in lib/<multiarch>/cmake (3 levels below the
  # prefix) and carries its build path; here it is lib/cmake (2 levels).
  sed -i -e '/^# If the computed and the original/,/^endif()/d' \
         -e 's#"${_BOOST_CMAKEDIR}/../../../include/"#"${_BOOST_CMAKEDIR}/../../include/"#' \
         "$PREFIX/lib/cmake/boost_headers-1.74.0/boost_headers-config.cmake"
  grep -n 'BOOST_INCLUDEDIR\|CMAKEDIR' "$PREFIX/lib/cmake/boost_headers-1.74.0/boost_headers-config.cmake"
}

# -------------------------------------------------------------------------------------
# 12a. Helper scripts shipped in <prefix>/share/trovane/ (relocatable: they find the
#      prefix from their own location)
# -------------------------------------------------------------------------------------
helpers() {
  step "12a. helper scripts"
cat > "$ROOT/deploy.sh" <<'EOD'
#!/bin/bash
# deploy.sh - a small windeployqt for this cross toolchain (runs on the Linux host).
# usage: deploy.sh <app.exe> <qml source dir> <out dir>
# Copies the .exe, the run-time plugins of the Qt modules in this prefix (platforms, styles,
# imageformats, tls, sqldrivers, multimedia, networkinformation, generic), the QML modules
# that qmlimportscanner finds for <qml source dir> (Controls styles other than Material/Basic
# are left out unless DEPLOY_ALL_STYLES=1), and every DLL the PE import tables need that is
# in <prefix>/bin (Qt, ICU, OpenSSL, SQLite, zxing-cpp, QCoro, libstdc++/libgcc_s/winpthread).
# OpenSSL's DLLs are always copied (Qt's TLS plugin loads them at run time). Writes qt.conf.
set -euo pipefail
EXE=$1; QMLSRC=$2; OUT=$3
HERE=$(cd "$(dirname "$0")" && pwd)
QT=${QT:-$(cd "$HERE/../.." && pwd)}            # the prefix (<prefix>/share/trovane/..)
OBJDUMP=${OBJDUMP:-x86_64-w64-mingw32-objdump}
SCANNER=${SCANNER:-/usr/lib/qt6/libexec/qmlimportscanner}
rm -rf "$OUT"; mkdir -p "$OUT/qml"
cp "$EXE" "$OUT/"
for d in platforms styles imageformats iconengines tls sqldrivers multimedia networkinformation generic; do
  [ -d "$QT/plugins/$d" ] || continue
  mkdir -p "$OUT/$d"; cp "$QT/plugins/$d/"*.dll "$OUT/$d/"
done
cp "$QT"/bin/lib{ssl,crypto}-3-x64.dll "$OUT/"
# QML modules
mapfile -t MODS < <("$SCANNER" -rootPath "$QMLSRC" -importPath "$QT/qml" 2>/dev/null |
  python3 -c 'import json,sys; [print(m["name"]) for m in json.load(sys.stdin) if m.get("path")]')
for m in "${MODS[@]}"; do
  if [ "${DEPLOY_ALL_STYLES:-0}" != 1 ]; then
    case $m in
      QtQuick.Controls.Fusion*|QtQuick.Controls.Imagine*|QtQuick.Controls.Universal*|QtQuick.Controls.Windows*|QtQuick.Controls.macOS*|QtQuick.Controls.iOS*|QtQuick.NativeStyle*) continue;;
    esac
  fi
  rel=${m//.//}
  mkdir -p "$OUT/qml/$rel"
  # only this module's own files (sub-modules are listed on their own)
  find "$QT/qml/$rel" -maxdepth 1 -type f -exec cp {} "$OUT/qml/$rel/" \;
done
# DLL closure via the PE import tables (system DLLs are not in <prefix>/bin and are skipped)
changed=1
while [ $changed = 1 ]; do
  changed=0
  while IFS= read -r f; do
    for d in $($OBJDUMP -p "$f" | sed -n 's/^\s*DLL Name: //p'); do
      [ -e "$OUT/$d" ] && continue
      if [ -e "$QT/bin/$d" ]; then cp "$QT/bin/$d" "$OUT/"; changed=1; fi
    done
  done < <(find "$OUT" -iname '*.dll' -o -iname '*.exe')
done
printf '[Paths]\nPrefix = .\nPlugins = .\nQmlImports = qml\n' > "$OUT/qt.conf"
echo "deployed to $OUT: $(du -sh "$OUT" | cut -f1), $(find "$OUT" -type f | wc -l) files"
EOD
cat > "$ROOT/run-under-wine.sh" <<'EOR'
#!/bin/bash
# run-under-wine.sh - run a deployed Windows app under Wine inside a private Xvfb.
# usage: run-under-wine.sh <deploy dir> <app.exe> [VAR=value ...]
#  VAR=value pairs are set on the Windows side (wine cmd /c "set A=1&& set B=2&& app.exe"):
#  Wine does not hand Unix variables named QT_* (nor VK_*) to Windows programs.
#  Qt Quick: pass QSG_RHI_BACKEND=opengl (Wine 8's D3D11 cannot compile Qt's HLSL shaders,
#  the window then stays empty; OpenGL goes through Wine's opengl32 to Mesa).
# env: WINEPREFIX  (default <deploy dir>/../wineprefix; created with wineboot if missing)
#      TIMEOUT     seconds before the app is stopped (default 120)
#      SHOT, SHOT_WHEN="<file>|<regex>": take `import -window root` screenshot SHOT as soon
#                  as a line of <file> matches <regex> (+2 s), or at TIMEOUT-5 s
#      DONE_WHEN="<file>|<regex>": once a line matches, give the app DONE_GRACE s (default 10)
#                  to exit by itself, then stop it
#      DISP_NUM    Xvfb display number (default 57)
# Only processes started here are stopped (by PID).
set -u
DIR=$(cd "$1" && pwd); APP=$2; shift 2
export WINEPREFIX=${WINEPREFIX:-$(dirname "$DIR")/wineprefix} WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
TIMEOUT=${TIMEOUT:-120}
DISP=:${DISP_NUM:-57}
Xvfb $DISP -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
XPID=$!
sleep 1
export DISPLAY=$DISP
[ -d "$WINEPREFIX/drive_c" ] || wine wineboot -i >/dev/null 2>&1
SETS=""; for kv in "$@"; do SETS="${SETS}set $kv&& "; done
( cd "$DIR" && exec wine cmd /c "${SETS}$APP" ) > "$DIR/wine-stdout.txt" 2>&1 &
WPID=$!
T0=$(date +%s); shot_done=0; done_at=
while kill -0 $WPID 2>/dev/null; do
  now=$(date +%s)
  if [ -n "${SHOT:-}" ] && [ $shot_done = 0 ]; then
    f=${SHOT_WHEN%%|*}; re=${SHOT_WHEN#*|}
    if { [ -n "${SHOT_WHEN:-}" ] && grep -qE "$re" "$f" 2>/dev/null; } || [ $((now - T0)) -ge $((TIMEOUT - 5)) ]; then
      sleep 2; import -window root "$SHOT"; shot_done=1; echo "screenshot: $SHOT"
    fi
  fi
  if [ -n "${DONE_WHEN:-}" ] && grep -qE "${DONE_WHEN#*|}" "${DONE_WHEN%%|*}" 2>/dev/null; then
    done_at=${done_at:-$now}
    [ $((now - done_at)) -ge ${DONE_GRACE:-10} ] && { echo "done marker seen, app still running after ${DONE_GRACE:-10} s: stopping it"; break; }
  fi
  [ $((now - T0)) -ge $TIMEOUT ] && { echo "timeout ($TIMEOUT s): stopping"; break; }
  sleep 0.5
done
kill $WPID 2>/dev/null; sleep 1
# the wine loader re-execs; stop the app process that carries *our* WINEPREFIX, by PID
for e in /proc/[0-9]*/environ; do
  p=${e#/proc/}; p=${p%/environ}
  [ "$p" = $$ ] && continue
  if { tr '\0' '\n' < "$e"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
    case "$({ tr '\0' ' ' < /proc/$p/cmdline; } 2>/dev/null)" in *"$APP"*) kill $p 2>/dev/null;; esac
  fi
done
sleep 4   # wineserver exits by itself a few seconds after its last client
kill $XPID 2>/dev/null
echo "app ran $(( $(date +%s) - T0 )) s"
EOR
  chmod +x "$ROOT/deploy.sh" "$ROOT/run-under-wine.sh"
}

# -------------------------------------------------------------------------------------
# 12. MinGW runtime DLLs (posix thread model variant) into bin/, for deployment, plus the
#     helper scripts (relocatable deploy + Wine runner).
# -------------------------------------------------------------------------------------
runtime() {
  step "12. MinGW runtime DLLs + helper scripts"
  cp /usr/lib/gcc/$TP/12-posix/libstdc++-6.dll /usr/lib/gcc/$TP/12-posix/libgcc_s_seh-1.dll \
     /usr/$TP/lib/libwinpthread-1.dll "$PREFIX/bin/"
  mkdir -p "$PREFIX/share/trovane"
  [ -e "$ROOT/deploy.sh" ] || helpers
  cp "$ROOT/deploy.sh" "$ROOT/run-under-wine.sh" "$PREFIX/share/trovane/"
  chmod +x "$PREFIX/share/trovane/"*.sh
}

# -------------------------------------------------------------------------------------
# 13. Stage: copy, leave out docs/examples/debug files/build-only tools, strip, make every
#     text file relocatable, and check that no build path is left.
# -------------------------------------------------------------------------------------
stage() {
  step "13. stage (prune, strip, relocate)"
  rm -rf "$STAGE_TOP"; mkdir -p "$STAGE_TOP"
  cp -a "$PREFIX" "$STAGE"
  cd "$STAGE"
  # docs, man pages, examples, separate debug info
  rm -rf doc share/doc share/man examples
  find . \( -name '*.debug' -o -name '*.pdb' \) -delete
  # ICU: build-only tools/scripts (Windows .exe's of genrb & co, icu-config, pkgdata makefiles),
  # test/tool-util libraries
  rm -f bin/{derb,escapesrc,genbrk,genccode,gencfu,gencmn,gencnval,gendict,gennorm2,genrb,gensprep,icuexportdata,icuinfo,icupkg,makeconv,pkgdata}.exe
  rm -f bin/icu-config bin/icutu72.dll bin/icutest72.dll lib/libicutu.dll.a lib/libicutest.dll.a
  rm -rf lib/icu share/icu
  # OpenSSL: command line tool + c_rehash, static libraries (the toolchain is for DLL builds)
  rm -f bin/openssl.exe bin/c_rehash lib/libcrypto.a lib/libssl.a
  # Qt's private test-utility libraries for Qt's own autotests (they embed the build dir as
  # QT_TESTCASE_BUILDDIR): QuickTestUtils, QuickControlsTestUtils (+ their QML plugin)
  find . \( -iname '*quicktestutils*' -o -iname '*quickcontrolstestutils*' \) -prune -print | sed 's#^\./##' > "$LOG/stage-testutils-removed.txt"
  xargs -r rm -rf < "$LOG/stage-testutils-removed.txt"; rm -rf qml/Qt/test
  # strip (PE images: all symbols; static libs: debug info only)
  find . \( -iname '*.dll' -o -iname '*.exe' \) -exec $TP-strip --strip-unneeded {} +
  find . -name '*.a' -exec $TP-strip --strip-debug {} +
  relocate "$STAGE"
  # nothing may refer to the build location any more
  grep -rIl -e "$ROOT" . > "$LOG/stage-buildpath-text.txt" || true
  grep -rl -e "$ROOT" . > "$LOG/stage-buildpath-all.txt" || true
  echo "files still naming $ROOT: text $(wc -l < "$LOG/stage-buildpath-text.txt"), any $(wc -l < "$LOG/stage-buildpath-all.txt")"
  cat "$LOG/stage-buildpath-all.txt"
  du -sh "$STAGE" | tee -a "$LOG/times.txt"
}

relocate() {
  local D=$1
  cd "$D"
  # Qt toolchain file (again, in case the prefix was made without fix_qt_toolchain)
  fix_qt_toolchain "$D" >/dev/null
  # QtBuildInternals (used when building further Qt modules against this prefix)
  sed -i -e "s#set(qtbi_orig_prefix \"$PREFIX\")#set(qtbi_orig_prefix \"\${QT_BUILD_INTERNALS_RELOCATABLE_INSTALL_PREFIX}\")#" \
         -e "s#\"$PREFIX\"#\"\${QT_BUILD_INTERNALS_RELOCATABLE_INSTALL_PREFIX}\"#g" \
         lib/cmake/Qt6BuildInternals/QtBuildInternalsExtra.cmake
  # pkg-config files: prefix relative to the .pc file
  local pc
  for pc in lib/pkgconfig/*.pc; do
    sed -i -E -e 's#^prefix *= *.*#prefix=${pcfiledir}/../..#' \
              -e "s#$PREFIX#\${prefix}#g" -e 's#([= ])/mingw64([/ ]|$)#\1${prefix}\2#g' "$pc"
  done
  # qmake files: .prl (drop the build dir), .pri (prefix -> $$[QT_INSTALL_PREFIX]; include
  # dirs of Qt's bundled 3rdparty sources - only relevant for static Qt - are dropped)
  find lib -maxdepth 1 -name '*.prl' -exec sed -i -e '/^QMAKE_PRL_BUILD_DIR/d' -e "s#$PREFIX#\$\$[QT_INSTALL_PREFIX]#g" {} +
  find mkspecs -name '*.pri' -exec sed -i -E -e "s#$PREFIX#\$\$[QT_INSTALL_PREFIX]#g" -e "s#$ROOT/(src|build)/[^ \"]*##g" {} +
  # qmake/qtpaths wrappers: target_qt.conf needs absolute HostPrefix and HostData (= this
  # prefix, which holds the target mkspecs); the wrappers generate it at run time.
  cat > bin/target_qt.conf <<'EOT'
[Paths]
Prefix=..
HostPrefix=/usr
HostBinaries=lib/qt6/bin
HostLibraries=lib/x86_64-linux-gnu
HostLibraryExecutables=lib/qt6/libexec
HostData=..
Sysroot=
SysrootifyPrefix=false
TargetSpec=win32-g++
HostSpec=
EOT
  local w
  for w in qmake qtpaths; do
    [ -e bin/$w ] || continue
    cat > bin/$w <<EOT
#!/bin/sh
# Relocatable wrapper around the host's $w for this Windows Qt prefix.
script_dir_path=\`dirname \$0\`
script_dir_path=\`(cd "\$script_dir_path"; /bin/pwd)\`
prefix=\`(cd "\$script_dir_path/.."; /bin/pwd)\`
conf=\`mktemp "\${TMPDIR:-/tmp}/target_qt.XXXXXX.conf"\`
sed -e "s#^Prefix=.*#Prefix=\$prefix#" -e "s#^HostData=.*#HostData=\$prefix#" "\$script_dir_path/target_qt.conf" > "\$conf"
/usr/lib/qt6/bin/$w -qtconf "\$conf" "\$@"; rc=\$?
rm -f "\$conf"; exit \$rc
EOT
    chmod +x bin/$w
  done
}

# -------------------------------------------------------------------------------------
# 14. Pack the staged prefix as ONE archive (top directory "mingw/")
# -------------------------------------------------------------------------------------
pack() {
  step "14. pack"
  rm -f "$ARCHIVE"
  timed "pack (zstd -19 -T0)" tar -C "$STAGE_TOP" --owner=0 --group=0 --sort=name -I 'zstd -19 -T0' -cf "$ARCHIVE" mingw
  ls -l "$ARCHIVE"; sha256sum "$ARCHIVE" | tee "$ARCHIVE.sha256"
  local sz=$(stat -c %s "$ARCHIVE")
  echo "archive: $sz bytes ($(echo "scale=1; $sz/1048576" | bc) MiB), limit 150 MiB: $([ $sz -lt $((150*1048576)) ] && echo ok || echo TOO BIG)" | tee -a "$LOG/times.txt"
}

# -------------------------------------------------------------------------------------
# 15. The demo app (sources written to $ROOT/demo): see demo/main.cpp for (a)-(g)
# -------------------------------------------------------------------------------------
demo() {
  step "15. demo sources -> $ROOT/demo"
  local D=$ROOT/demo; mkdir -p "$D"
cat > "$D/CMakeLists.txt" <<'EOT_CMAKE'
# tcdemo: one .exe that uses every component of the trovane MinGW toolchain.
# configure: cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=Release \
#              -DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/Qt6/qt.toolchain.cmake
cmake_minimum_required(VERSION 3.21)
project(tcdemo VERSION 1.0 LANGUAGES C CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Network Widgets Qml Quick QuickControls2 Multimedia Bluetooth)
find_package(QCoro6 0.8 REQUIRED COMPONENTS Core Network)
find_package(ZXing 1.4 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS SSL Crypto)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Boost 1.74 REQUIRED CONFIG)          # header-only (Boost::headers)
foreach(v SQLite3_INCLUDE_DIR SQLite3_LIBRARY ICU_INCLUDE_DIR ICU_UC_LIBRARY OPENSSL_SSL_LIBRARY ZXing_DIR QCoro6_DIR Boost_DIR Qt6_DIR)
  message(STATUS "${v} = ${${v}}")
endforeach()
qt_standard_project_setup()

# qtsvg is not part of the toolchain: the SVG is rasterised on the build host instead
# (ImageMagick); the QML also draws the SVG's path at run time with QtQuick.Shapes' PathSvg.
find_program(MAGICK_CONVERT convert REQUIRED)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/logo.png
  COMMAND ${MAGICK_CONVERT} -background none -density 576 ${CMAKE_CURRENT_SOURCE_DIR}/logo.svg -resize 144x144 ${CMAKE_CURRENT_BINARY_DIR}/logo.png
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/logo.svg COMMENT "Rasterising logo.svg -> logo.png")

qt_add_executable(tcdemo WIN32 main.cpp)
qt_add_qml_module(tcdemo URI TcDemo VERSION 1.0 QML_FILES Main.qml)
qt_add_resources(tcdemo assets_src PREFIX /assets FILES logo.svg)
qt_add_resources(tcdemo assets_gen PREFIX /assets BASE ${CMAKE_CURRENT_BINARY_DIR} FILES ${CMAKE_CURRENT_BINARY_DIR}/logo.png)
target_compile_definitions(tcdemo PRIVATE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(tcdemo PRIVATE
  Qt6::Core Qt6::Gui Qt6::Network Qt6::Widgets Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Multimedia Qt6::Bluetooth
  QCoro6::Core QCoro6::Network ZXing::ZXing ICU::uc ICU::i18n ICU::data SQLite::SQLite3
  OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json Boost::headers ws2_32 mswsock)
EOT_CMAKE
cat > "$D/logo.svg" <<'EOT_SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
  <path fill="#00897b" stroke="none" d="M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2zm-2 15l-5-5 1.41-1.41L10 14.17l7.59-7.59L19 8l-9 9z"/>
</svg>
EOT_SVG
cat > "$D/Main.qml" <<'EOT_QML'
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Shapes

ApplicationWindow {
    id: root
    width: 1180; height: 740
    visible: true
    title: "tcdemo - trovane MinGW toolchain (Qt Quick Material)"
    Material.theme: Material.Light
    Material.primary: Material.Indigo
    Material.accent: Material.Teal

    header: ToolBar {
        Label {
            anchors.centerIn: parent
            text: "Qt " + Qt.application.name + " | " + demo.summary
            color: "white"; font.pixelSize: 18
        }
    }

    RowLayout {
        anchors.fill: parent; anchors.margins: 12; spacing: 16
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: false
            Layout.preferredWidth: 230; Layout.maximumWidth: 230
            spacing: 6
            Label { text: "(a) Image: logo.svg (PNG from build time)"; font.bold: true; wrapMode: Text.Wrap; Layout.fillWidth: true }
            Image { source: "qrc:/assets/logo.png"; Layout.preferredWidth: 144; Layout.preferredHeight: 144 }
            Label { text: "logo.svg path, drawn at run time (PathSvg)"; font.bold: true; wrapMode: Text.Wrap; Layout.fillWidth: true }
            Shape {
                Layout.preferredWidth: 96; Layout.preferredHeight: 96
                ShapePath {
                    fillColor: "#00897b"; strokeColor: "transparent"
                    scale: Qt.size(4, 4)
                    PathSvg { path: demo.svgPath }
                }
            }
            Label { text: "(c) QR code by zxing-cpp"; font.bold: true }
            Image { source: demo.qrUrl; smooth: false; Layout.preferredWidth: 150; Layout.preferredHeight: 150; fillMode: Image.PreserveAspectFit }
            Button { text: "Material button"; highlighted: true }
        }
        Frame {
            Layout.fillWidth: true; Layout.fillHeight: true
            ListView {
                anchors.fill: parent; clip: true; spacing: 2
                model: demo.lines
                delegate: Label {
                    width: ListView.view.width
                    text: modelData; wrapMode: Text.Wrap; font.pixelSize: 11
                    color: modelData.indexOf("] FAIL") > 0 ? Material.color(Material.Red)
                         : modelData.indexOf("] PASS") > 0 ? Material.foreground : Material.color(Material.Grey)
                }
            }
        }
    }
}
EOT_QML
cat > "$D/main.cpp" <<'EOT_CPP'
// tcdemo - exercises every component of the trovane MinGW toolchain in one .exe.
// Results: results.log (one line per check, "[x] PASS|FAIL|INFO ...") and results.json next
// to the .exe; the same lines are listed in the Qt Quick Material window.
//   (a) Qt Quick Material window; Image with an SVG (rasterised to PNG at build time, since
//       qtsvg is not in the toolchain) + the SVG's path drawn at run time with Shape/PathSvg
//   (b) QCoro: co_await QTimer, QCoro::sleepFor, QTcpServer/QTcpSocket, QNetworkReply to an
//       in-process server and to a server on the Linux host (Wine -> host loopback);
//       Boost.Beast parses the raw HTTP response
//   (c) zxing-cpp: QR encode + decode
//   (d) ICU: MessageFormat plural text, PluralRules (en, pl)
//   (e) SQLite C API: open a db file next to the exe, write + read a row
//   (f) OpenSSL: SHA-256 via EVP; TLS server on 127.0.0.1 (OpenSSL SSL API, self-signed
//       cert made at run time) for `openssl s_client` from the host, and an in-process
//       QSslSocket client (Qt's OpenSSL TLS plugin)
//   (g) Qt Multimedia: QMediaDevices video/audio inputs/outputs, QCamera
//   plus Qt Widgets (QApplication, styles), Qt Bluetooth (QBluetoothLocalDevice), nlohmann/json.
#define ZX_USE_UTF8 1
#include <winsock2.h>
#include <ws2tcpip.h>

#include <QApplication>
#include <QAudioDevice>
#include <QBluetoothLocalDevice>
#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSslCipher>
#include <QSslSocket>
#include <QStyleFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

#include <QCoroAbstractSocket>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTcpServer>
#include <QCoroTimer>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include <sqlite3.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/beast/http.hpp>
#include <boost/version.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ranges>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

static int envInt(const char *name, int def)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : def;
}

// ---------------------------------------------------------------------------------------
// (f) a one-thread TLS server written against OpenSSL's SSL API on a Winsock socket
// ---------------------------------------------------------------------------------------
class TlsServer
{
public:
    struct Event { std::string text; bool ok; };
    std::atomic<bool> listening{false}, finished{false};
    std::atomic<int> handshakes{0};

    void start(int port, int maxClients, int waitSeconds)
    {
        m_thread = std::thread([=, this] { run(port, maxClients, waitSeconds); finished = true; });
    }
    ~TlsServer() { if (m_thread.joinable()) m_thread.join(); }
    std::vector<Event> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    void emitEvent(std::string s, bool ok) { std::lock_guard lock(m_mutex); m_events.push_back({std::move(s), ok}); }
    static std::string sslErr()
    {
        char buf[256];
        const unsigned long e = ERR_get_error();
        if (!e) return "no OpenSSL error queued";
        ERR_error_string_n(e, buf, sizeof buf);
        return buf;
    }
    void run(int port, int maxClients, int waitSeconds)
    {
        // self-signed P-256 certificate, made at run time
        EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        X509 *cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, pkey);
        X509_NAME *name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        if (!pkey || X509_sign(cert, pkey, EVP_sha256()) <= 0) { emitEvent("certificate: " + sslErr(), false); return; }
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate(ctx, cert) <= 0 || SSL_CTX_use_PrivateKey(ctx, pkey) <= 0) {
            emitEvent("SSL_CTX cert/key: " + sslErr(), false); return;
        }
        WSADATA wsa; WSAStartup(MAKEWORD(2, 2), &wsa);
        SOCKET ls = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        BOOL yes = TRUE;
        setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&yes), sizeof yes);
        sockaddr_in addr{}; addr.sin_family = AF_INET; addr.sin_port = htons(u_short(port));
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        if (::bind(ls, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(ls, 4) != 0) {
            emitEvent("bind/listen 127.0.0.1:" + std::to_string(port) + " failed, WSA error " + std::to_string(WSAGetLastError()), false);
            closesocket(ls); return;
        }
        emitEvent("TLS server listening on 127.0.0.1:" + std::to_string(port) + " (" + OpenSSL_version(OPENSSL_VERSION) + ")", true);
        listening = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
        for (int n = 0; n < maxClients && std::chrono::steady_clock::now() < deadline; ) {
            fd_set rd; FD_ZERO(&rd); FD_SET(ls, &rd);
            timeval tv{0, 200 * 1000};
            if (::select(0, &rd, nullptr, nullptr, &tv) <= 0) continue;
            sockaddr_in peer{}; int plen = sizeof peer;
            SOCKET cs = ::accept(ls, reinterpret_cast<sockaddr *>(&peer), &plen);
            if (cs == INVALID_SOCKET) continue;
            ++n;
            char ip[64] = {}; inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
            const std::string who = std::string(ip) + ":" + std::to_string(ntohs(peer.sin_port));
            SSL *ssl = SSL_new(ctx);
            SSL_set_fd(ssl, int(cs));
            if (SSL_accept(ssl) == 1) {
                ++handshakes;
                const std::string greet = "hello from the Windows TLS server\n";
                SSL_write(ssl, greet.data(), int(greet.size()));
                char buf[256] = {};
                const int r = SSL_read(ssl, buf, sizeof buf - 1);   // the client's first line, if any
                std::string got = r > 0 ? std::string(buf, size_t(r)) : std::string("(nothing)");
                std::erase_if(got, [](char c) { return c == '\r' || c == '\n'; });
                emitEvent("TLS handshake with " + who + ": " + SSL_get_version(ssl) + " " + SSL_get_cipher_name(ssl)
                              + ", client sent: " + got, true);
                SSL_shutdown(ssl);
            } else {
                emitEvent("TLS handshake with " + who + " failed: " + sslErr(), false);
            }
            SSL_free(ssl);
            closesocket(cs);
        }
        closesocket(ls);
        SSL_CTX_free(ctx); X509_free(cert); EVP_PKEY_free(pkey);
    }
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

// ---------------------------------------------------------------------------------------
class Demo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(QUrl qrUrl READ qrUrl NOTIFY qrUrlChanged)
    Q_PROPERTY(QString svgPath READ svgPath CONSTANT)
    Q_PROPERTY(QString summary READ summary NOTIFY linesChanged)
public:
    Demo()
    {
        m_dir = QCoreApplication::applicationDirPath();
        QFile::remove(m_dir + "/results.log");
        QFile svg(":/assets/logo.svg");
        if (svg.open(QIODevice::ReadOnly)) {
            QXmlStreamReader xml(&svg);
            while (!xml.atEnd() && m_svgPath.isEmpty())
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"path")
                    m_svgPath = xml.attributes().value("d").toString();
        }
    }
    QStringList lines() const { return m_lines; }
    QUrl qrUrl() const { return m_qrUrl; }
    QString svgPath() const { return m_svgPath; }
    QString summary() const { return QString("%1 passed, %2 failed").arg(m_pass).arg(m_fail); }

    void log(const char *tag, int status /*1 pass, 0 fail, -1 info*/, const QString &msg)
    {
        const QString kind = status > 0 ? "PASS" : status == 0 ? "FAIL" : "INFO";
        if (status > 0) ++m_pass; else if (status == 0) ++m_fail;
        const QString line = QString("[%1] %2 %3").arg(QLatin1String(tag), kind, msg);
        QFile f(m_dir + "/results.log");
        if (f.open(QIODevice::Append | QIODevice::Text))
            QTextStream(&f) << QTime::currentTime().toString("HH:mm:ss.zzz") << ' ' << line << '\n';
        m_lines << line;
        m_json["checks"].push_back({{"tag", tag}, {"status", kind.toStdString()}, {"message", msg.toStdString()}});
        emit linesChanged();
    }
    void check(const char *tag, bool ok, const QString &msg) { log(tag, ok ? 1 : 0, msg); }

    QCoro::Task<> run();

signals:
    void linesChanged();
    void qrUrlChanged();

private:
    QCoro::Task<> checkCoroutinesAndNetwork();
    void checkZXing();
    void checkIcu();
    void checkSqlite();
    QCoro::Task<> checkOpenSsl();
    void checkMultimediaBluetoothWidgets();

    QString m_dir, m_svgPath;
    QStringList m_lines;
    QUrl m_qrUrl;
    int m_pass = 0, m_fail = 0;
    nlohmann::json m_json;
};

// (b) ---------------------------------------------------------------------------------
static QCoro::Task<> serveOnce(QTcpServer &server)   // tiny in-process HTTP/1.0 server, as a coroutine
{
    QTcpSocket *sock = co_await qCoro(server).waitForNewConnection(10s);
    if (!sock) co_return;
    const QByteArray requestLine = co_await qCoro(sock).readLine();
    const QByteArray body = "in-process reply to " + requestLine.trimmed();
    sock->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nServer: tcdemo-qcoro\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    co_await qCoro(sock).waitForBytesWritten(5s);
    sock->disconnectFromHost();
}

static std::pair<int, std::string> parseHttpWithBeast(const QByteArray &raw, std::string *server)
{
    namespace http = boost::beast::http;
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    boost::beast::error_code ec;
    std::size_t off = 0;
    while (!parser.is_done() && off < size_t(raw.size()) && !ec)
        off += parser.put(boost::asio::buffer(raw.constData() + off, raw.size() - off), ec);
    if (!parser.is_done()) parser.put_eof(ec);
    if (ec && ec != http::error::need_more) return {-1, ec.message()};
    const auto &res = parser.get();
    if (server) *server = std::string(res[http::field::server]);
    return {int(res.result_int()), res.body()};
}

QCoro::Task<> Demo::checkCoroutinesAndNetwork()
{
    {   // co_await a QTimer
        QTimer timer; timer.setSingleShot(true); timer.setInterval(250ms);
        QElapsedTimer e; e.start(); timer.start();
        co_await timer;
        check("b", e.elapsed() >= 240, QString("co_await QTimer(250 ms) resumed after %1 ms").arg(e.elapsed()));
        e.restart();
        co_await QCoro::sleepFor(100ms);
        check("b", e.elapsed() >= 90, QString("co_await QCoro::sleepFor(100 ms) resumed after %1 ms").arg(e.elapsed()));
    }
    QNetworkAccessManager nam;
    {   // QNetworkReply to an in-process server (served by another coroutine)
        QTcpServer server;
        const bool listening = server.listen(QHostAddress::LocalHost, 0);
        check("b", listening, QString("QTcpServer listening on 127.0.0.1:%1").arg(server.serverPort()));
        if (listening) {
            auto serving = serveOnce(server);
            QNetworkRequest req(QUrl(QString("http://127.0.0.1:%1/inproc").arg(server.serverPort())));
            req.setTransferTimeout(10000);
            QNetworkReply *reply = nam.get(req);
            co_await reply;
            const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QString body = QString::fromUtf8(reply->readAll());
            check("b", code == 200 && body.startsWith("in-process reply to GET /inproc"),
                  QString("co_await QNetworkReply (in-process QCoro server): HTTP %1 \"%2\"").arg(code).arg(body));
            reply->deleteLater();
            co_await serving;
        }
    }
    const int hostPort = envInt("DEMO_HOST_HTTP_PORT", 47080);
    {   // Wine -> Linux host loopback: QNetworkReply
        QNetworkRequest req(QUrl(QString("http://127.0.0.1:%1/hello.txt").arg(hostPort)));
        req.setTransferTimeout(8000);
        QNetworkReply *reply = nam.get(req);
        co_await reply;
        const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString body = QString::fromUtf8(reply->readAll()).trimmed();
        check("b", code == 200, QString("co_await QNetworkReply to the Linux host http://127.0.0.1:%1/hello.txt: HTTP %2 \"%3\" %4")
                                    .arg(hostPort).arg(code).arg(body, reply->error() ? reply->errorString() : QString()));
        reply->deleteLater();
    }
    {   // same server through a raw QTcpSocket (QCoro) + Boost.Beast HTTP parser
        QTcpSocket sock;
        const bool connected = co_await qCoro(sock).connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(hostPort), QIODevice::ReadWrite, 5s);
        if (connected) {
            sock.write("GET /hello.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            co_await qCoro(sock).waitForDisconnected(8s);
            std::string server;
            const auto [status, body] = parseHttpWithBeast(sock.readAll(), &server);
            check("b", status == 200, QString("raw QTcpSocket + Boost %1.%2 Beast parser: status %3, Server \"%4\", body \"%5\"")
                                          .arg(BOOST_VERSION / 100000).arg(BOOST_VERSION / 100 % 1000).arg(status)
                                          .arg(QString::fromStdString(server), QString::fromStdString(body).trimmed()));
        } else {
            check("b", false, QString("raw QTcpSocket could not connect to the host port %1: %2").arg(hostPort).arg(sock.errorString()));
        }
    }
}

// (c) ---------------------------------------------------------------------------------
void Demo::checkZXing()
{
    const std::string text = "trovane toolchain: zxing-cpp QR round trip";
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setMargin(2);
    const ZXing::BitMatrix bits = writer.encode(text, 0, 0);
    const auto matrix = ZXing::ToMatrix<uint8_t>(bits);
    const int scale = 6;
    QImage img(matrix.width() * scale, matrix.height() * scale, QImage::Format_Grayscale8);
    for (int y = 0; y < img.height(); ++y) {
        uchar *row = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x)
            row[x] = matrix.get(x / scale, y / scale);
    }
    const QString png = m_dir + "/qr.png";
    img.save(png);
    m_qrUrl = QUrl::fromLocalFile(png);
    emit qrUrlChanged();
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const auto result = ZXing::ReadBarcode(
        ZXing::ImageView(img.constBits(), img.width(), img.height(), ZXing::ImageFormat::Lum, int(img.bytesPerLine())), hints);
    check("c", result.isValid() && result.text() == text,
          QString("QR %1x%2 modules encoded, decoded as %3: \"%4\"").arg(matrix.width()).arg(matrix.height())
              .arg(QString::fromStdString(ZXing::ToString(result.format())), QString::fromStdString(result.text())));
}

// (d) ---------------------------------------------------------------------------------
void Demo::checkIcu()
{
    UVersionInfo v; char vs[U_MAX_VERSION_STRING_LENGTH];
    u_getVersion(v); u_versionToString(v, vs);
    auto format = [](const char *pattern, const icu::Locale &loc, int n) {
        UErrorCode st = U_ZERO_ERROR;
        icu::MessageFormat mf(icu::UnicodeString::fromUTF8(pattern), loc, st);
        const icu::UnicodeString argName(u"n");
        const icu::Formattable arg(int32_t{n});
        icu::UnicodeString out;
        mf.format(&argName, &arg, 1, out, st);
        std::string s;
        if (U_FAILURE(st)) return std::string("ICU error ") + u_errorName(st);
        return out.toUTF8String(s);
    };
    const char *en = "{n, plural, one {# file} other {# files}}";
    const std::string en1 = format(en, icu::Locale::getEnglish(), 1), en5 = format(en, icu::Locale::getEnglish(), 5);
    check("d", en1 == "1 file" && en5 == "5 files",
          QString("ICU %1 MessageFormat \"%2\": n=1 -> \"%3\", n=5 -> \"%4\"").arg(QLatin1String(vs), QLatin1String(en), QString::fromStdString(en1), QString::fromStdString(en5)));
    const char *pl = "{n, plural, one {# plik} few {# pliki} many {# plików} other {# pliku}}";
    QStringList plOut;
    for (int n : {1, 2, 5, 22})
        plOut << QString::fromStdString(format(pl, icu::Locale("pl"), n));
    UErrorCode st = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale("pl"), st));
    std::string k5;
    if (rules) rules->select(int32_t{5}).toUTF8String(k5);
    check("d", U_SUCCESS(st) && k5 == "many" && plOut.join('|') == QString::fromUtf8("1 plik|2 pliki|5 plików|22 pliki"),
          QString("ICU pl: %1; PluralRules(pl).select(5) = \"%2\" (CLDR data from icudt72.dll)")
              .arg(plOut.join(", "), QString::fromStdString(k5)));
}

// (e) ---------------------------------------------------------------------------------
void Demo::checkSqlite()
{
    const QByteArray path = QDir::toNativeSeparators(m_dir + "/demo.sqlite").toUtf8();
    sqlite3 *db = nullptr;
    int rc = sqlite3_open(path.constData(), &db);
    char *err = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS runs(id INTEGER PRIMARY KEY, at TEXT, note TEXT)", nullptr, nullptr, &err);
    sqlite3_stmt *ins = nullptr, *sel = nullptr;
    const QByteArray now = QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8();
    if (rc == SQLITE_OK && sqlite3_prepare_v2(db, "INSERT INTO runs(at, note) VALUES(?1, ?2)", -1, &ins, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(ins, 1, now.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, "written by tcdemo.exe", -1, SQLITE_STATIC);
        rc = sqlite3_step(ins) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    QString last; int count = 0;
    if (rc == SQLITE_OK && sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM runs), at, note FROM runs ORDER BY id DESC LIMIT 1", -1, &sel, nullptr) == SQLITE_OK
        && sqlite3_step(sel) == SQLITE_ROW) {
        count = sqlite3_column_int(sel, 0);
        last = QString("%1 | %2").arg(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(sel, 1))),
                                      QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(sel, 2))));
    }
    check("e", rc == SQLITE_OK && last.startsWith(QString::fromUtf8(now)),
          QString("SQLite %1: %2 -> %3 row(s), last row \"%4\"%5").arg(QLatin1String(sqlite3_libversion()), QString::fromUtf8(path))
              .arg(count).arg(last, err ? QString(" error: ") + err : QString()));
    sqlite3_free(err);
    sqlite3_finalize(ins); sqlite3_finalize(sel); sqlite3_close(db);
}

// (f) ---------------------------------------------------------------------------------
QCoro::Task<> Demo::checkOpenSsl()
{
    {   // SHA-256 through EVP
        const std::string msg = "abc";
        unsigned char md[EVP_MAX_MD_SIZE]; unsigned int len = 0;
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        EVP_DigestUpdate(ctx, msg.data(), msg.size());
        EVP_DigestFinal_ex(ctx, md, &len);
        EVP_MD_CTX_free(ctx);
        const QString hex = QByteArray(reinterpret_cast<const char *>(md), int(len)).toHex();
        check("f", hex == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
              QString("%1 EVP SHA-256(\"abc\") = %2").arg(QLatin1String(OpenSSL_version(OPENSSL_VERSION)), hex));
    }
    check("f", QSslSocket::supportsSsl(), QString("Qt TLS backends %1, active \"%2\", %3")
                                             .arg(QSslSocket::availableBackends().join(','), QSslSocket::activeBackend(),
                                                  QSslSocket::sslLibraryVersionString()));
    const int port = envInt("DEMO_TLS_PORT", 47443), waitS = envInt("DEMO_TLS_WAIT", 60);
    TlsServer server;
    server.start(port, 2, waitS);
    auto drain = [&] { for (auto &e : server.take()) check("f", e.ok, QString::fromStdString(e.text)); };
    while (!server.listening && !server.finished) co_await QCoro::sleepFor(50ms);
    drain();
    if (server.listening) {
        // 1) in-process client: Qt's QSslSocket (OpenSSL plugin) -> our OpenSSL server
        QSslSocket client;
        client.setPeerVerifyMode(QSslSocket::VerifyNone);
        client.connectToHostEncrypted("127.0.0.1", quint16(port));
        co_await qCoro(&client, &QSslSocket::encrypted, 10s);
        if (client.isEncrypted()) {
            client.write("hello from QSslSocket\n");
            co_await qCoro(client).waitForBytesWritten(5s);
            const QByteArray greet = co_await qCoro(client).readLine(0, 5s);
            check("f", greet.startsWith("hello from the Windows TLS server"),
                  QString("QSslSocket client (Qt's OpenSSL TLS plugin) to it: encrypted; server said \"%1\"")
                      .arg(QString::fromUtf8(greet.trimmed())));
            client.disconnectFromHost();
        } else {
            check("f", false, "QSslSocket client: " + client.errorString());
        }
        // 2) the Linux host's `openssl s_client` (the test harness waits for this line)
        log("f", -1, QString("waiting up to %1 s for an external TLS client on 127.0.0.1:%2").arg(waitS).arg(port));
        while (!server.finished) { co_await QCoro::sleepFor(100ms); drain(); }
        drain();
        check("f", server.handshakes >= 2, QString("TLS server completed %1 handshake(s) (in-process + external)").arg(server.handshakes.load()));
    }
}

// (g) + Bluetooth + Widgets -------------------------------------------------------------
void Demo::checkMultimediaBluetoothWidgets()
{
    const auto formats = QMediaFormat().supportedFileFormats(QMediaFormat::Decode);
    log("g", GetModuleHandleW(L"windowsmediaplugin.dll") ? 1 : 0,
        QString("Qt Multimedia backend plugin windowsmediaplugin.dll (Media Foundation) loaded; %1 decodable container formats")
            .arg(formats.size()));
    const auto cams = QMediaDevices::videoInputs();
    QStringList names;
    for (const auto &c : cams) names << c.description();
    log("g", 1, QString("QMediaDevices::videoInputs(): %1 camera(s) %2; default \"%3\"")
                    .arg(cams.size()).arg(names.join(", "), QMediaDevices::defaultVideoInput().description()));
    if (!cams.isEmpty()) {
        QCamera camera(cams.first());
        log("g", -1, QString("QCamera(\"%1\") created, error=%2 %3").arg(cams.first().description()).arg(int(camera.error())).arg(camera.errorString()));
    }
    {
        QCamera defaultCamera;   // default camera (none under Wine): must not crash
        log("g", 1, QString("default QCamera constructed: isAvailable=%1, error=%2 \"%3\"")
                        .arg(defaultCamera.isAvailable()).arg(int(defaultCamera.error())).arg(defaultCamera.errorString()));
    }
    log("g", 1, QString("audioInputs: %1, audioOutputs: %2 (default out \"%3\")")
                    .arg(QMediaDevices::audioInputs().size()).arg(QMediaDevices::audioOutputs().size())
                    .arg(QMediaDevices::defaultAudioOutput().description()));
    const auto adapters = QBluetoothLocalDevice::allDevices();
    QBluetoothLocalDevice local;
    log("h", -1, QString("Qt Bluetooth (dummy backend on MinGW): %1 adapter(s), local device valid=%2")
                     .arg(adapters.size()).arg(local.isValid()));
    log("i", -1, QString("Qt Widgets: QApplication style keys %1; Qt %2, platform \"%3\"")
                     .arg(QStyleFactory::keys().join(','), QLatin1String(qVersion()), QGuiApplication::platformName()));
}

QCoro::Task<> Demo::run()
{
    QImage png(":/assets/logo.png");
    check("a", !png.isNull() && !m_svgPath.isEmpty(),
          QString("logo.svg: Image shows logo.png (%1x%2, rasterised at build time); PathSvg gets %3 chars of path data; "
                  "run-time image formats: %4").arg(png.width()).arg(png.height()).arg(m_svgPath.size())
              .arg(QString(QImageReader::supportedImageFormats().join(','))));
    co_await checkCoroutinesAndNetwork();
    checkZXing();
    checkIcu();
    checkSqlite();
    checkMultimediaBluetoothWidgets();
    co_await checkOpenSsl();
    m_json["summary"] = summary().toStdString();
    QFile jf(m_dir + "/results.json");
    if (jf.open(QIODevice::WriteOnly))
        jf.write(QByteArray::fromStdString(m_json.dump(2)));
    log("j", -1, QString("nlohmann/json %1.%2.%3 wrote results.json (%4 checks)")
                     .arg(NLOHMANN_JSON_VERSION_MAJOR).arg(NLOHMANN_JSON_VERSION_MINOR).arg(NLOHMANN_JSON_VERSION_PATCH)
                     .arg(m_json["checks"].size()));
    log("z", -1, "ALL DONE: " + summary());
    if (qEnvironmentVariableIsSet("DEMO_AUTOQUIT"))
        QTimer::singleShot(envInt("DEMO_AUTOQUIT", 5) * 1000, qApp, &QCoreApplication::quit);
}

static void mark(const char *what)
{
    QFile f(QCoreApplication::applicationDirPath() + "/results.log");
    if (f.open(QIODevice::Append | QIODevice::Text)) QTextStream(&f) << "    shutdown: " << what << '\n';
}

int main(int argc, char *argv[])
{
    auto *app = new QApplication(argc, argv);   // QApplication: Qt Widgets is linked and usable too
    QQuickStyle::setStyle("Material");
    auto *demo = new Demo;
    auto *engine = new QQmlApplicationEngine;
    engine->rootContext()->setContextProperty("demo", demo);
    QObject::connect(engine, &QQmlApplicationEngine::warnings, app, [demo](const QList<QQmlError> &w) {
        for (const auto &e : w) demo->log("a", 0, "QML warning: " + e.toString());
    });
    engine->load(QUrl("qrc:/TcDemo/Main.qml"));
    if (engine->rootObjects().isEmpty()) { demo->log("a", 0, "QML did not load"); return 1; }
    if (auto *win = qobject_cast<QQuickWindow *>(engine->rootObjects().first())) {
        QObject::connect(win, &QQuickWindow::frameSwapped, demo, [win, demo] {
            static bool first = true;
            if (!first) return;
            first = false;
            const auto api = win->rendererInterface()->graphicsApi();
            demo->check("a", api != QSGRendererInterface::Unknown,
                        QString("Qt Quick window (style %1) rendered its first frame, graphics API %2 (%3)")
                            .arg(QQuickStyle::name()).arg(int(api))
                            .arg(api == QSGRendererInterface::OpenGL ? "OpenGL" : api == QSGRendererInterface::Direct3D11 ? "D3D11" : "other"));
        });
    }
    auto task = std::make_unique<QCoro::Task<>>(demo->run());   // eager: runs until its first co_await
    // explicit, logged shutdown (engine first). Under Wine 8 (Xvfb, Mesa) the process may still
    // linger after main() returned and every DLL got DLL_PROCESS_DETACH (seen with
    // WINEDEBUG=+module); run-under-wine.sh's DONE_WHEN then stops it.
    const int rc = app->exec();
    demo->log("z", -1, QString("event loop finished, exit code %1").arg(rc));
    delete engine; mark("engine deleted");
    task.reset(); mark("task deleted");
    delete demo; mark("demo deleted");
    const QString dir = QCoreApplication::applicationDirPath();
    delete app;
    { QFile f(dir + "/results.log"); if (f.open(QIODevice::Append | QIODevice::Text)) QTextStream(&f) << "    shutdown: app deleted\n"; }
    return rc;
}

#include "main.moc"
EOT_CPP
}

# -------------------------------------------------------------------------------------
# 16. Test from the EXTRACTED archive at another path: the build prefix and the stage are
#     renamed away while the demo is configured, built, deployed and run, so nothing can
#     silently come from them. Runs under Wine (fresh WINEPREFIX) in Xvfb, OpenGL RHI.
# -------------------------------------------------------------------------------------
selftest() {
  step "16. test from $ELSEWHERE/mingw"
  rm -rf "$ELSEWHERE"; mkdir -p "$ELSEWHERE"
  timed "unpack archive" tar -C "$ELSEWHERE" -I zstd -xf "$ARCHIVE"
  local P=$ELSEWHERE/mingw
  mv "$PREFIX" "$PREFIX.hidden"; mv "$STAGE" "$STAGE.hidden"
  trap "mv '$PREFIX.hidden' '$PREFIX'; mv '$STAGE.hidden' '$STAGE'" EXIT
  grep -rIl -e "$ROOT" "$P" | tee "$LOG/elsewhere-buildpath.txt" || true
  : > "$LOG/elsewhere-checks.txt"
  "$P/bin/qmake" -query QT_INSTALL_PREFIX QT_HOST_DATA QT_INSTALL_QML QT_HOST_BINS 2>&1 | tee "$LOG/elsewhere-qmake-query.txt"
  # (1) a plain C project with only <prefix>/lib/cmake/mingw-posix.cmake: FindSQLite3/OpenSSL/ICU, ZXing config
  mkdir -p "$ELSEWHERE/plain-test"
  cat > "$ELSEWHERE/plain-test/CMakeLists.txt" <<'EOT'
cmake_minimum_required(VERSION 3.21)
project(plaintest C CXX)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(ZXing 1.4 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PC_SQLITE REQUIRED IMPORTED_TARGET sqlite3)
message(STATUS "SQLite3_INCLUDE_DIR=${SQLite3_INCLUDE_DIR} SQLite3_LIBRARY=${SQLite3_LIBRARY} pkg-config sqlite3: ${PC_SQLITE_LINK_LIBRARIES}")
add_executable(plaintest main.c)
target_link_libraries(plaintest PRIVATE SQLite::SQLite3 OpenSSL::Crypto)
EOT
  printf '#include <sqlite3.h>\n#include <openssl/crypto.h>\n#include <stdio.h>\nint main(void){printf("%%s %%s\\n", sqlite3_libversion(), OpenSSL_version(0));return 0;}\n' > "$ELSEWHERE/plain-test/main.c"
  timed "plain C project (mingw-posix.cmake)" bash -c "cmake -G Ninja -S '$ELSEWHERE/plain-test' -B '$ELSEWHERE/plain-test/build' -DCMAKE_TOOLCHAIN_FILE='$P/lib/cmake/mingw-posix.cmake' && cmake --build '$ELSEWHERE/plain-test/build'" > "$LOG/plain-test.log" 2>&1
  grep -E 'SQLite3_INCLUDE_DIR|Found (OpenSSL|ICU|SQLite3)' "$LOG/plain-test.log"
  # (2) pkg-config through the relocated .pc files
  PKG_CONFIG_LIBDIR="$P/lib/pkgconfig" pkg-config --cflags --libs sqlite3 icu-i18n openssl zxing nlohmann_json | tee "$LOG/elsewhere-pkg-config.txt"
  # (3) qt-cmake wrapper (configure only)
  "$P/bin/qt-cmake" -G Ninja -S "$ROOT/demo" -B "$ELSEWHERE/demo-build-qtcmake" > "$LOG/demo-qtcmake-configure.log" 2>&1 && echo "qt-cmake configure: OK" | tee -a "$LOG/elsewhere-checks.txt"
  # (4) the demo, with <prefix>/lib/cmake/Qt6/qt.toolchain.cmake
  timed "demo configure" cmake -G Ninja -S "$ROOT/demo" -B "$ELSEWHERE/demo-build" -DCMAKE_BUILD_TYPE=Release \
     -DCMAKE_TOOLCHAIN_FILE="$P/lib/cmake/Qt6/qt.toolchain.cmake" > "$LOG/demo-configure.log" 2>&1
  timed "demo build" cmake --build "$ELSEWHERE/demo-build" -j$JOBS > "$LOG/demo-build.log" 2>&1
  timed "demo deploy" "$P/share/trovane/deploy.sh" "$ELSEWHERE/demo-build/tcdemo.exe" "$ROOT/demo" "$ELSEWHERE/demo-deploy" > "$LOG/demo-deploy.log" 2>&1
  cat "$LOG/demo-deploy.log"
  export WINEPREFIX=$ELSEWHERE/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  timed "wineboot (fresh prefix)" xvfb-run -a wine wineboot -i > "$LOG/wineboot.log" 2>&1
  # Linux-side HTTP server on the loopback (checks Wine -> host)
  local D=$ELSEWHERE/demo-deploy HTTP_PORT=47080 TLS_PORT=47443
  mkdir -p "$ELSEWHERE/www"; echo "hello from the Linux host" > "$ELSEWHERE/www/hello.txt"
  python3 -m http.server $HTTP_PORT --bind 127.0.0.1 --directory "$ELSEWHERE/www" > "$LOG/demo-host-http.log" 2>&1 &
  local HPID=$!
  # host -> Wine: Linux's openssl s_client connects to the app's TLS server once it waits for it
  ( for i in $(seq 1 300); do grep -q "waiting up to" "$D/results.log" 2>/dev/null && break; sleep 0.5; done
    (echo "hello from openssl s_client on Linux"; sleep 2) |
      timeout 20 openssl s_client -connect 127.0.0.1:$TLS_PORT -servername localhost -brief ) > "$LOG/demo-s_client.txt" 2>&1 &
  local SPID=$!
  sleep 1
  SHOT=$ROOT/demo-screenshot.png SHOT_WHEN="$D/results.log|ALL DONE" DONE_WHEN="$D/results.log|shutdown: app deleted" TIMEOUT=180 \
    timed "demo run under wine" "$P/share/trovane/run-under-wine.sh" "$D" tcdemo.exe \
      QSG_RHI_BACKEND=opengl DEMO_AUTOQUIT=8 DEMO_HOST_HTTP_PORT=$HTTP_PORT DEMO_TLS_PORT=$TLS_PORT 2>&1 | tee "$LOG/demo-run.txt"
  kill $HPID 2>/dev/null || true; kill $SPID 2>/dev/null || true
  cp "$D/results.log" "$D/results.json" "$LOG/" 2>/dev/null || true
  echo "--- results.log"; cat "$D/results.log"
  echo "--- openssl s_client (Linux)"; cat "$LOG/demo-s_client.txt"
  mv "$PREFIX.hidden" "$PREFIX"; mv "$STAGE.hidden" "$STAGE"; trap - EXIT
}

# -------------------------------------------------------------------------------------
# 17. MANIFEST.txt beside the archive (generated from the build's own logs)
# -------------------------------------------------------------------------------------
manifest() {
  step "17. manifest"
  local M=$DIST/MANIFEST.txt sz sha
  sz=$(stat -c %s "$ARCHIVE"); sha=$(sha256sum "$ARCHIVE" | cut -d' ' -f1)
  local usz=$(du -sb "$ELSEWHERE/mingw" 2>/dev/null | cut -f1)
  local qtmods=$(cd "$ELSEWHERE/mingw/lib/cmake" 2>/dev/null && ls -d Qt6?* | sed 's/^Qt6//' | grep -vE 'Private$|BuildInternals|HostInfo|Plugins?$|TestUtils|^Bundled|^ExampleIcons' | tr '\n' ' ')
  {
cat <<EOT
trovane-mingw64-toolchain.tar.zst - MANIFEST
==========================================================================================
Windows x64 cross toolchain prefix (x86_64-w64-mingw32, POSIX thread model) for C++20
Qt 6.4 applications, built on Debian 12 (bookworm) x86_64 from Debian source packages by
build-toolchain.sh (sha256 $(sha256sum "$ROOT/build-toolchain.sh" | cut -c1-16)...), $(date -u +%Y-%m-%dT%H:%MZ).

Archive : $(basename "$ARCHIVE")
Size    : $sz bytes ($(echo "scale=1; $sz/1048576" | bc) MiB); unpacked $(echo "scale=0; ${usz:-0}/1048576" | bc) MiB
SHA-256 : $sha
Layout  : one top directory "mingw/" - the prefix. Relocatable: unpack it anywhere
          (tar -C <dir> -I zstd -xf trovane-mingw64-toolchain.tar.zst  => <dir>/mingw).
          No file in it refers to the build location.

1. Components (all DLLs stripped; import libraries .dll.a in lib/)
------------------------------------------------------------------------------------------
component        version  Debian source package (suite)          patches applied
Qt qtbase        6.4.2    qt6-base ${DEBVER[qt6-base]} (bookworm)          Debian's CVE-2023-32762/-32763/-33285/-24607 fixes,
                                                                  build_path_embedded_qtbuildinternalsextra_cmake;
                                                                  wintab.h/pktdef.h from wine ${DEBVER[wine]} (removed from +dfsg)
Qt qtdeclarative 6.4.2    qt6-declarative ${DEBVER[qt6-declarative]} (bookworm)    none
Qt qtshadertools 6.4.2    qt6-shadertools ${DEBVER[qt6-shadertools]} (bookworm)     none (target Qt6ShaderTools, needed by qtmultimedia's build)
Qt qtmultimedia  6.4.2    qt6-multimedia ${DEBVER[qt6-multimedia]} (bookworm)      QTBUG-108221 fix (Debian's provide_default_implementation...);
                                                                  build fix: $(wc -l < "$LOG/qtmultimedia-case-fix.txt") #include names lower-cased (<Mferror.h>,
                                                                  "Mfidl.h", <Wmcodecdsp.h>, "QUrl.h", ...: case-sensitive host)
Qt qtconnectivity 6.4.2   qt6-connectivity ${DEBVER[qt6-connectivity]} (bookworm)  none (Bluetooth only, dummy backend - see 3.)
OpenSSL          3.0.20   openssl ${DEBVER[openssl]} (bookworm)   none (upstream 3.0.20 source)
ICU              72.1     icu ${DEBVER[icu]} (bookworm, -security) ICU-22198, ICU-22973 (CVE-2025-5222) fixes
SQLite           3.40.1   sqlite3 ${DEBVER[sqlite3]} (bookworm)   Debian's fixes 41, 42 (CVE-2025-6965), 0001-0003
zxing-cpp        1.4.0    zxing-cpp ${DEBVER[zxing-cpp]} (bookworm)       none (Debian's patches are packaging only)
QCoro            0.8.0    qcoro ${DEBVER[qcoro]} (bookworm)           none
nlohmann/json    3.11.2   headers copied from host nlohmann-json3-dev $(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
Boost            1.74.0   headers copied from host libboost1.74-dev $(dpkg-query -W -f='${Version}' libboost1.74-dev) (header-only use)
MinGW runtime    GCC 12   libstdc++-6.dll, libgcc_s_seh-1.dll: gcc-mingw-w64-x86-64-posix-runtime $(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix-runtime)
                          libwinpthread-1.dll: mingw-w64-x86-64-dev $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)

Qt CMake modules in lib/cmake/Qt6*: $qtmods
Qt Quick Controls styles: Material, Basic, Fusion, Imagine, Universal, Windows (qml/QtQuick/Controls/...).
Qt plugins: platforms (qwindows, qdirect2d, qminimal, qoffscreen), styles/qwindowsvistastyle, imageformats
  (ico, jpeg, gif; png/bmp/ppm/xpm are built in), tls (openssl, schannel, certonly), sqldrivers/qsqlite (uses
  bin/libsqlite3-0.dll), multimedia/windowsmediaplugin (Media Foundation: camera, capture, player, decoder),
  generic/qtuiotouchplugin, qmltooling (QML debugger/profiler), qmllint.
QCoro CMake package QCoro6: Coro, Core, Network, Qml, Quick.
SQLite: bin/libsqlite3-0.dll, lib/libsqlite3.dll.a, include/sqlite3.h + sqlite3ext.h, lib/pkgconfig/sqlite3.pc;
  CMake's FindSQLite3 finds it (SQLite3_INCLUDE_DIR, SQLite3_LIBRARY, target SQLite::SQLite3).
  Compile flags (Debian's): $(echo $SQLITE_CFLAGS | tr '\n' ' ')
ICU: bin/icuuc72.dll icuin72.dll icudt72.dll (full data) icuio72.dll; lib/libicuuc/libicuin/libicudt/libicuio.dll.a;
  include/unicode (C and C++ API, e.g. icu::MessageFormat, icu::PluralRules); lib/pkgconfig/icu-*.pc.
OpenSSL: bin/libcrypto-3-x64.dll libssl-3-x64.dll, lib/ossl-modules/legacy.dll, lib/engines-3/, include/openssl,
  lib/libcrypto.dll.a libssl.dll.a, lib/pkgconfig/{libcrypto,libssl,openssl}.pc.
zxing-cpp: bin/libZXing.dll, include/ZXing, lib/cmake/ZXing (target ZXing::ZXing), lib/pkgconfig/zxing.pc.
Header-only: include/nlohmann (share/cmake/nlohmann_json: nlohmann_json::nlohmann_json),
  include/boost (lib/cmake/Boost-1.74.0 + boost_headers-1.74.0: find_package(Boost 1.74 CONFIG), Boost::headers).

2. Build flags
------------------------------------------------------------------------------------------
compilers   : /usr/bin/x86_64-w64-mingw32-{gcc,g++}-posix (GCC 12.2, MinGW-w64 10.0.0, posix threads, SEH)
all         : CFLAGS/CXXFLAGS += -ffile-prefix-map=<build root>/= (no build path in __FILE__ strings)
Qt          : CMAKE_BUILD_TYPE=Release (-O2), BUILD_SHARED_LIBS=ON, QT_HOST_PATH=/usr (Debian's Qt 6.4.2 host
              tools), bundled zlib/pcre2/harfbuzz/freetype/libpng/libjpeg/double-conversion, FEATURE_system_sqlite=ON,
              INPUT_openssl=runtime (TLS plugin loads libssl-3-x64.dll), FEATURE_icu=OFF, FEATURE_dbus=OFF,
              no ODBC/PSQL/MySQL/IBase drivers, FEATURE_pkg_config=OFF, no examples/tests/docs
qtmultimedia: FEATURE_ffmpeg=OFF FEATURE_gstreamer=OFF FEATURE_spatialaudio=OFF; WMF_*_LIBRARY set to MinGW's
              lower-case names (FindWMF asks for "Mf", "Mfplat", ... which a case-sensitive host cannot match)
OpenSSL     : ./Configure mingw64 shared no-tests --prefix=/mingw64 --libdir=lib (installed via DESTDIR, so the
              compiled-in OPENSSLDIR/MODULESDIR are the neutral /mingw64/...; override with OPENSSL_CONF/OPENSSL_MODULES)
ICU         : host build + configure --host=x86_64-w64-mingw32 --with-cross-build --disable-tests --disable-samples
              --disable-extras, CFLAGS=-O2, data packaging "library" (icudt72.dll)
zxing-cpp   : BUILD_SHARED_LIBS=ON, readers+writers, no examples/tests/python, Release (-O3)
QCoro       : USE_QT_VERSION=6 BUILD_SHARED_LIBS=ON QCORO_WITH_QTNETWORK/QML/QTQUICK=ON, QTDBUS/QTWEBSOCKETS=OFF,
              CMAKE_SHARED_LINKER_FLAGS=-Wl,--export-all-symbols (QCoro 0.8 dllexports only the outer classes; without
              it the nested awaiter classes, e.g. QCoroTimer::WaitForTimeoutOperation, are missing from the DLLs and
              "co_await timer" / "co_await reply" do not link on Windows)

3. Not included, and why
------------------------------------------------------------------------------------------
- Qt Svg (qtsvg 6.4.2): Debian's archive serves qt6-svg_6.4.2-2.dsc, but its qt6-svg_6.4.2.orig.tar.xz and
  .debian.tar.xz return 404 (bookworm; bookworm-updates, -security and -backports have no qt6-svg; trixie/sid
  carry 6.8.2/6.11.x, which need a newer qtbase). So there is no QtSvg module, no imageformats/qsvg and no
  iconengines/qsvgicon: an Image/Icon cannot load .svg at run time. Workarounds: rasterise SVG icons to PNG at
  build time (the demo does it with ImageMagick in a CMake custom command), or draw single-path icons at run
  time with QtQuick.Shapes' PathSvg (the demo does both).
- Qt Bluetooth native backend: Qt 6.4's only Windows backend is the WinRT one; it needs the C++/WinRT projection
  headers (<winrt/Windows.Devices.Bluetooth.h>, generated by cppwinrt.exe from the Windows SDK metadata) and the
  WRL ABI headers (windows.devices.bluetooth.h), which MinGW-w64 10 does not ship. Qt's "winrt_bt" config test
  fails, so Qt6Bluetooth.dll is built with Qt's dummy backend: the API compiles and links, but at run time no
  local adapter or remote device is ever found (QBluetoothLocalDevice::isValid() == false).
- Qt Nfc (also in qtconnectivity): not requested, removed. Qt WebSockets, Qt DBus: not built (QCoro's
  WebSockets/DBus modules are therefore absent).
- Qt Multimedia FFmpeg/GStreamer backends (no FFmpeg/GStreamer for MinGW here), Qt Spatial Audio, Quick3D.
- QNetworkInformation backend (plugins/networkinformation): Qt's "networklistmanager" config test fails with
  MinGW-w64 10's netlistmgr.h (IConnectionPoint not declared), so Qt 6.4 builds no such plugin;
  QNetworkInformation::load*() returns false. Sockets, QNetworkAccessManager, TLS are unaffected.
- Qt's private autotest helpers (QuickTestUtils, QuickControlsTestUtils; they embed the build dir).
- Static libraries of OpenSSL, openssl.exe/c_rehash, ICU's tools (genrb.exe, ...), icu-config, icutu/icutest,
  all documentation, man pages, examples and debug information (*.debug/*.pdb; every DLL/EXE is stripped).
- Qt's own shader/QML host tools: not in the prefix by design - they come from the Debian host (see 5.).

4. Using it
------------------------------------------------------------------------------------------
Host (Debian 12 x86_64) packages needed: g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix cmake ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-shadertools-dev
  (host Qt must be exactly 6.4.2 = bookworm; moc/rcc/qmlcachegen/qmltyperegistrar/qsb/qmlimportscanner come
  from /usr via QT_HOST_PATH=/usr, recorded in the toolchain); wine wine64 xvfb to run the result.

  P=/path/to/mingw                                   # wherever the archive was unpacked
  cmake -G Ninja -S app -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=\$P/lib/cmake/Qt6/qt.toolchain.cmake
  cmake --build build                                #  (or: \$P/bin/qt-cmake -G Ninja -S app -B build)

- Qt's CMake dir: \$P/lib/cmake/Qt6 (Qt6_DIR; the Qt toolchain file puts \$P on CMAKE_FIND_ROOT_PATH and
  CMAKE_PREFIX_PATH). qt.toolchain.cmake chainloads \$P/lib/cmake/mingw-posix.cmake (compilers, find-root
  setup, PKG_CONFIG_LIBDIR=\$P/lib/pkgconfig), referenced relative to itself.
- Non-Qt CMake projects: -DCMAKE_TOOLCHAIN_FILE=\$P/lib/cmake/mingw-posix.cmake.
- find_package names / targets:
    Qt6 COMPONENTS Core Gui Network Widgets Qml Quick QuickControls2 Multimedia Bluetooth Sql ...  Qt6::<Module>
    QCoro6 COMPONENTS Core Network Qml Quick  -> QCoro6::Core ...    ZXing -> ZXing::ZXing
    ICU COMPONENTS uc i18n data (io)           -> ICU::uc ICU::i18n ICU::data
    SQLite3 -> SQLite::SQLite3    OpenSSL 3 -> OpenSSL::SSL OpenSSL::Crypto
    nlohmann_json -> nlohmann_json::nlohmann_json    Boost 1.74 CONFIG -> Boost::headers
  Boost.Asio/Beast on Windows: define _WIN32_WINNT (e.g. 0x0A00) and link ws2_32 mswsock.
- pkg-config (.pc files use \${pcfiledir}): PKG_CONFIG_LIBDIR=\$P/lib/pkgconfig pkg-config --libs sqlite3 icu-i18n openssl zxing
- qmake (optional): \$P/bin/qmake wraps the host qmake6 with the target mkspec win32-g++.
- Deploying: \$P/share/trovane/deploy.sh <app.exe> <qml source dir> <out dir> copies the exe, the Qt plugins, the
  QML modules found by qmlimportscanner (styles other than Material/Basic only with DEPLOY_ALL_STYLES=1), and the
  DLL closure from \$P/bin - Qt, ICU, OpenSSL, SQLite, zxing, QCoro and libstdc++-6/libgcc_s_seh-1/libwinpthread-1 -
  and writes qt.conf (Prefix=., QmlImports=qml).

5. Running a program under Wine (tested with Debian's wine 8.0~repack-4)
------------------------------------------------------------------------------------------
- Use a fresh prefix:  export WINEPREFIX=\$HOME/.wine-qt; wine wineboot -i     (inside Xvfb if there is no display)
- Wine does NOT pass Unix environment variables named QT_* (nor VK_*) to Windows programs; set them on the
  Windows side:   wine cmd /c "set QSG_RHI_BACKEND=opengl&& set QT_FORCE_STDERR_LOGGING=1&& app.exe"
  (no space before &&, or the value gets a trailing blank).
- Qt Quick needs QSG_RHI_BACKEND=opengl under Wine 8: the default Direct3D 11 path shows an empty window (Wine's
  d3dcompiler cannot compile Qt's HLSL: "E5000: syntax error"); OpenGL goes through Wine's opengl32 to Mesa
  (llvmpipe under Xvfb). QT_QUICK_BACKEND=software renders text but not the Material effects.
- Headless: Xvfb :57 -screen 0 1280x800x24 & DISPLAY=:57 ...; screenshot with import -window root shot.png.
- \$P/share/trovane/run-under-wine.sh <deploy dir> <app.exe> [VAR=value ...] does all of the above (private
  Xvfb, WINEPREFIX default <deploy dir>/../wineprefix created with wineboot, the cmd /c "set ..." trick,
  optional screenshot, TIMEOUT) and stops only the processes it started.
- Networking: Wine's Winsock uses the host's sockets; 127.0.0.1 in the Windows program is the host's loopback
  in both directions (tested, see 7.).
- Seen with the demo: after main() returned and every DLL got DLL_PROCESS_DETACH (WINEDEBUG=+module), the
  Unix process sometimes lingers under Wine 8 + Xvfb/Mesa; run-under-wine.sh's DONE_WHEN stops it by PID.

6. Build times (15 cores; wall clock, from logs/times.txt)
------------------------------------------------------------------------------------------
EOT
  sed -e 's/^/  /' -e "s#$ROOT/##" "$LOG/times.txt"
cat <<EOT

7. Test: demo built from the UNPACKED archive at $ELSEWHERE/mingw (build prefix and stage renamed away)
------------------------------------------------------------------------------------------
  Source: build-toolchain.sh step "demo" ($ROOT/demo: CMakeLists.txt, main.cpp, Main.qml, logo.svg); one
  tcdemo.exe using Qt Core/Gui/Network/Widgets/Qml/Quick/QuickControls2 (Material)/Multimedia/Bluetooth,
  QCoro Core+Network, zxing-cpp, ICU uc/i18n/data, SQLite3, OpenSSL (EVP, SSL), nlohmann/json, Boost.Beast;
  deployed with share/trovane/deploy.sh ($(du -sh "$ELSEWHERE/demo-deploy" 2>/dev/null | cut -f1), $(find "$ELSEWHERE/demo-deploy" -type f 2>/dev/null | wc -l) files), run with share/trovane/run-under-wine.sh in a fresh
  WINEPREFIX, Xvfb, QSG_RHI_BACKEND=opengl; a Linux python3 http.server on 127.0.0.1:47080 (Wine -> host) and
  Linux openssl s_client to the app's TLS server on 127.0.0.1:47443 (host -> Wine). Screenshot:
  $ROOT/demo-screenshot.png. results.log:
EOT
  sed 's/^/  /' "$LOG/results.log" 2>/dev/null || echo "  (no results.log)"
  echo "  --- other checks at $ELSEWHERE/mingw"
  echo "  files naming the build root ($ROOT) in the unpacked prefix: $(wc -l < "$LOG/elsewhere-buildpath.txt")"
  echo "  plain CMake C project with lib/cmake/mingw-posix.cmake (FindSQLite3/OpenSSL/ICU, ZXing, pkg_check_modules):"
  grep -E 'SQLite3_INCLUDE_DIR|Found (OpenSSL|ICU|SQLite3)' "$LOG/plain-test.log" | sed "s#^#    #"
  echo "  pkg-config --cflags --libs sqlite3 icu-i18n openssl zxing nlohmann_json:"; sed 's/^/    /' "$LOG/elsewhere-pkg-config.txt"
  sed 's/^/  /' "$LOG/elsewhere-checks.txt"
  echo "  bin/qmake -query:"; sed 's/^/    /' "$LOG/elsewhere-qmake-query.txt"
  echo "  --- Linux side: openssl s_client -connect 127.0.0.1:47443 -brief"
  sed 's/^/  /' "$LOG/demo-s_client.txt" 2>/dev/null || true
  } > "$M"
  wc -l "$M"
}

case "${1:-all}" in
  all) : > "$LOG/times.txt"; timed "host packages" prereqs; timed "sources (apt-get source, unpack, patch)" sources; fresh; openssl; icu; sqlite; qtbase; qtdeclarative; qtshadertools; qtmultimedia; qtconnectivity
       zxing; qcoro; headers; helpers; runtime; stage; pack; demo; selftest; manifest;;
  *) for s in "$@"; do "$s"; done;;
esac
