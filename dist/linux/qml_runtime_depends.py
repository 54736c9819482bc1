#!/usr/bin/env python3
"""Prints the Debian packages that hold the QML modules the window imports.

The window's QML modules are loaded at run time, so dpkg-shlibdeps cannot see them in
the binaries: qmlimportscanner lists what the screens import, and dpkg tells which
installed package holds each module's folder.

Usage: qml_runtime_depends.py QMLIMPORTSCANNER QML_SOURCE_DIR QT_QML_DIR
Prints one comma-separated line of package names (empty when none is found).
"""

import json
import subprocess
import sys


def owning_package(path):
    found = subprocess.run(["dpkg", "-S", path], capture_output=True, text=True)
    if found.returncode != 0:
        return None
    # "qml6-module-qtquick:amd64: /usr/lib/.../QtQuick/qmldir"
    return found.stdout.split(":", 1)[0].strip()


def main():
    scanner, sources, qml_dir = sys.argv[1:4]
    listed = subprocess.run([scanner, "-rootPath", sources, "-importPath", qml_dir],
                            capture_output=True, text=True, check=True)
    packages = []
    for module in json.loads(listed.stdout):
        path = module.get("path", "")
        if module.get("type") != "module" or not path.startswith(qml_dir):
            continue
        # Folders are shared by nested modules' packages; a module's qmldir has one owner.
        package = owning_package(path + "/qmldir")
        if package and package not in packages:
            packages.append(package)
    print(", ".join(sorted(packages)))


if __name__ == "__main__":
    main()
