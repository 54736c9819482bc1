# Where `cmake --install` puts Trovane on Linux: the two programs (each carries the
# layers' static libraries it uses), and what the desktop needs to show the program: its entry, icon, AppStream data, manual pages, completion and
# the user service that receives without a window.
if(NOT UNIX OR APPLE)
  return()
endif()

include(GNUInstallDirs)

set(TROVANE_APP_ID "app.trovane.Trovane")
set(TROVANE_SYSTEMD_USER_UNIT_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
set(dist_source "${PROJECT_SOURCE_DIR}/dist/linux")
set(dist_binary "${PROJECT_BINARY_DIR}/dist/linux")
# Debian names the folder after the package, not the project.
set(TROVANE_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/trovane")

install(TARGETS trovane trovane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES "${dist_source}/${TROVANE_APP_ID}.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file("${dist_source}/${TROVANE_APP_ID}.metainfo.xml.in" "${dist_binary}/${TROVANE_APP_ID}.metainfo.xml"
  @ONLY)
install(FILES "${dist_binary}/${TROVANE_APP_ID}.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
configure_file("${dist_source}/trovane-receive.service.in" "${dist_binary}/trovane-receive.service" @ONLY)
install(FILES "${dist_binary}/trovane-receive.service" DESTINATION "${TROVANE_SYSTEMD_USER_UNIT_DIR}")
install(FILES "${dist_source}/trovane-cli.bash" DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME trovane-cli)
install(FILES "${dist_source}/copyright" DESTINATION ${TROVANE_DOCDIR})

# Manual pages and the changelog are installed compressed, reproducibly (no name or time
# in the gzip header).
find_program(TROVANE_GZIP gzip REQUIRED)
set(dist_outputs)
function(trovane_compressed source output)
  add_custom_command(OUTPUT "${output}"
    COMMAND ${TROVANE_GZIP} -9 -n -c "${source}" > "${output}"
    DEPENDS "${source}" VERBATIM)
  set(dist_outputs ${dist_outputs} "${output}" PARENT_SCOPE)
endfunction()
foreach(page trovane.1 trovane-cli.1)
  configure_file("${dist_source}/${page}" "${dist_binary}/${page}" @ONLY)
  trovane_compressed("${dist_binary}/${page}" "${dist_binary}/${page}.gz")
  install(FILES "${dist_binary}/${page}.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file("${dist_source}/changelog.in" "${dist_binary}/changelog" @ONLY)
trovane_compressed("${dist_binary}/changelog" "${dist_binary}/changelog.gz")
install(FILES "${dist_binary}/changelog.gz" DESTINATION ${TROVANE_DOCDIR})

# The icon: the app mark as drawn, and PNG renderings of it for menus that want pixels.
set(mark "${PROJECT_SOURCE_DIR}/assets/brand/trovane_mark.svg")
install(FILES "${mark}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${TROVANE_APP_ID}.svg)
find_program(TROVANE_RSVG_CONVERT rsvg-convert)
if(TROVANE_RSVG_CONVERT)
  foreach(size 16 22 24 32 48 64 128 256 512)
    set(png "${dist_binary}/icons/${size}x${size}/${TROVANE_APP_ID}.png")
    add_custom_command(OUTPUT "${png}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${dist_binary}/icons/${size}x${size}"
      COMMAND ${TROVANE_RSVG_CONVERT} --width ${size} --height ${size} --output "${png}" "${mark}"
      DEPENDS "${mark}" VERBATIM)
    list(APPEND dist_outputs "${png}")
    install(FILES "${png}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert not found (librsvg2-bin): the icon installs as SVG only")
endif()
add_custom_target(trovane_dist_files ALL DEPENDS ${dist_outputs})
