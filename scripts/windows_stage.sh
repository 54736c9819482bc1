#!/usr/bin/env bash
# Stages the Windows programs into one folder that runs as it is: the two programs, the
# Qt plugins, the QML modules the screens import, every DLL that any of these loads from
# the toolchain, and qt.conf. There is no windeployqt for the cross toolchain; this does
# its part on Linux, with the DLL closure read from the PE import tables.
# usage: windows_stage.sh <toolchain prefix> <Windows build folder> <stage folder>
set -euo pipefail
PREFIX=$1
BUILD_DIR=$2
STAGE=$3
SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
OBJDUMP=${OBJDUMP:-x86_64-w64-mingw32-objdump}
SCANNER=${QMLIMPORTSCANNER:-/usr/lib/qt6/libexec/qmlimportscanner}

rm -rf "$STAGE"
mkdir -p "$STAGE/qml"
for program in trovane.exe trovane-cli.exe; do
  x86_64-w64-mingw32-strip -o "$STAGE/$program" "$BUILD_DIR/$program"
done

# Plugins: the window's platform, styles, pictures, TLS back ends, SQLite and the camera.
for kind in platforms styles imageformats tls sqldrivers multimedia; do
  [[ -d $PREFIX/plugins/$kind ]] || continue
  mkdir -p "$STAGE/$kind"
  cp "$PREFIX/plugins/$kind/"*.dll "$STAGE/$kind/"
done
# Qt's TLS plugin loads OpenSSL by name at run time; no import table names it.
cp "$PREFIX"/bin/lib{ssl,crypto}-3-x64.dll "$STAGE/"

# The QML modules the screens import, each with only its own files (a module's
# submodules are listed by the scanner on their own). The screens use the Material style.
mapfile -t modules < <("$SCANNER" -rootPath "$SOURCE_DIR/app/qml" -importPath "$PREFIX/qml" |
  python3 -c 'import json, sys; [print(m["name"]) for m in json.load(sys.stdin) if m.get("path")]')
for module in "${modules[@]}"; do
  case $module in
  Trovane.*) continue ;; # compiled into the program
  QtQuick.Controls.Fusion* | QtQuick.Controls.Imagine* | QtQuick.Controls.Universal* | \
    QtQuick.Controls.Windows* | QtQuick.NativeStyle*) continue ;;
  esac
  folder=${module//.//}
  [[ -d $PREFIX/qml/$folder ]] || continue
  mkdir -p "$STAGE/qml/$folder"
  find "$PREFIX/qml/$folder" -maxdepth 1 -type f ! -name '*.qmltypes' -exec cp {} "$STAGE/qml/$folder/" \;
done

# Every DLL that a program, plugin or DLL of the stage imports and the toolchain holds,
# until nothing is missing; system DLLs are not in the toolchain and stay out.
changed=1
while ((changed)); do
  changed=0
  while IFS= read -r binary; do
    for dll in $("$OBJDUMP" -p "$binary" | sed -n 's/^\s*DLL Name: //p'); do
      [[ -e $STAGE/$dll ]] && continue
      if [[ -e $PREFIX/bin/$dll ]]; then
        cp "$PREFIX/bin/$dll" "$STAGE/"
        changed=1
      fi
    done
  done < <(find "$STAGE" -iname '*.dll' -o -iname '*.exe')
done
printf '[Paths]\nPrefix = .\nPlugins = .\nQmlImports = qml\n' >"$STAGE/qt.conf"
echo "staged into $STAGE: $(du -sh "$STAGE" | cut -f1), $(find "$STAGE" -type f | wc -l) files"
