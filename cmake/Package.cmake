# A Debian package of what cmake/Install.cmake installs: `cpack -G DEB` in the build
# folder (scripts/package.sh does it all). Its dependencies are computed: the shared
# libraries by dpkg-shlibdeps from the binaries, the QML modules the window loads at run
# time from the screens' imports.
if(NOT UNIX OR APPLE)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trovane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Trovane developers")
set(CPACK_PACKAGE_CONTACT "The Trovane developers <maintainers@trovane.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send files between your own devices on the same network")
# CPack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Trovane moves files directly between a person's computers, phones and tablets
on the same network: no account and no server. Every device receives over HTTPS
under a certificate it made itself, and sends to paired devices over
connections pinned to their certificates.
.
This package holds the window (trovane), which pairs devices, sends, keeps
folders copied with Sync and browses what was received, and the command line
(trovane-cli) with a user service that receives on a computer without a screen.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TROVANE_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Fonts for every language of the catalogue; without them some scripts show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-core, fonts-noto-cjk")

find_program(TROVANE_DPKG dpkg)
get_target_property(qml_import_scanner Qt6::qmlimportscanner IMPORTED_LOCATION)
if(TROVANE_DPKG AND qml_import_scanner)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/dist/linux/qml_runtime_depends.py"
            "${qml_import_scanner}" "${PROJECT_SOURCE_DIR}/app/qml" "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML}"
    OUTPUT_VARIABLE qml_packages OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${qml_packages}")
endif()
# Plugins Qt loads by name at run time, which neither the binaries' links nor the QML
# imports show: the drawn icons are SVG pictures (Qt Svg's image-format plugin).
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${CPACK_DEBIAN_PACKAGE_DEPENDS} "libqt6svg6 (>= 6.4)")

include(CPack)
