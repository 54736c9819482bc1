# What the Windows build does differently, in one place. Included from the top-level
# list, right after trovane_base (what every layer shares) is declared, when the target
# is Windows (the MinGW-w64 cross toolchain: scripts/windows_build.sh).

# The engine's POSIX file calls, over Win32 (platform/windows/posix_compat.h), put in
# front of every source of every layer and of what uses them; the headers MinGW lacks
# (sys/socket.h, sys/statvfs.h, ...) come from platform/windows/include. The
# implementation is compiled into trovane_platform (platform/CMakeLists.txt).
set(TROVANE_POSIX_COMPAT ${PROJECT_SOURCE_DIR}/platform/windows/posix_compat.h)
target_include_directories(trovane_base INTERFACE ${PROJECT_SOURCE_DIR}/platform/windows/include)
target_compile_options(trovane_base INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${TROVANE_POSIX_COMPAT}>"
  # Large translation units (Boost.Beast) pass the object format's section limit.
  "$<$<COMPILE_LANGUAGE:CXX>:-Wa,-mbig-obj>")
# 64-bit file offsets; Windows 10 as the oldest system (Boost.Asio's headers ask), and
# Winsock for the sockets.
target_compile_definitions(trovane_base INTERFACE _FILE_OFFSET_BITS=64 _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(trovane_base INTERFACE ws2_32 mswsock)
# open() knows folders, the long-path form and the flags above on Windows too, and
# close() forgets a folder's path.
target_link_options(trovane_base INTERFACE -Wl,--wrap=open -Wl,--wrap=close)

# There is no Qt Svg for this toolchain, so the drawn icons are turned into PNG pictures
# at build time. Each keeps its .svg name in the resources: the image reader knows a PNG
# by its content, so the screens load it under the same address on every platform.
find_program(TROVANE_RSVG_CONVERT rsvg-convert REQUIRED)
function(trovane_add_drawn_assets target)
  set(pictures)
  foreach(svg IN LISTS ARGN)
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${svg})
    set(png ${CMAKE_CURRENT_BINARY_DIR}/drawn/${name}.png)
    # Icons are shown at 16 to 64 logical pixels and the mark larger; both drawn big
    # enough for a 200 % screen, and scaled down smoothly when loaded.
    set(size 192)
    if(name MATCHES "^assets/brand/")
      set(size 512)
    endif()
    get_filename_component(folder ${png} DIRECTORY)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${TROVANE_RSVG_CONVERT} --keep-aspect-ratio -w ${size} -h ${size} -o ${png} ${svg}
      DEPENDS ${svg} VERBATIM)
    set_source_files_properties(${png} PROPERTIES QT_RESOURCE_ALIAS ${name})
    list(APPEND pictures ${png})
  endforeach()
  qt_add_resources(${target} trovane_assets PREFIX / FILES ${pictures})
endfunction()

# The command line carries a version block, the icon and a manifest (long paths, UTF-8
# file names) as the window's program does; added once every target exists.
function(trovane_windows_command_line_resources)
  set(resources ${PROJECT_SOURCE_DIR}/host/windows/resources)
  set(script ${resources}/trovane-cli.rc)
  set_source_files_properties(${script} TARGET_DIRECTORY trovane-cli PROPERTIES
    INCLUDE_DIRECTORIES "${resources};${PROJECT_BINARY_DIR}/host/windows")
  target_sources(trovane-cli PRIVATE ${script})
  add_dependencies(trovane-cli trovane_icon)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL trovane_windows_command_line_resources)
