# Install rules: the public header, the library, a CMake package (vorn, with
# the imported target vorn::OpenGL_lib) and a pkg-config file (vorn.pc).
#
#   cmake --install BUILD --prefix /opt/vorn
#
#   find_package(vorn 0.1 REQUIRED)
#   target_link_libraries(app PRIVATE vorn::OpenGL_lib)
#
#   c++ app.cpp $(pkg-config --cflags --libs vorn)
#
# The header goes to include/vorn/ (its name is too generic for include/
# itself); both the target and the .pc file put that folder on the include
# path, so programs keep writing #include "OpenGL_lib.h".

include(CMakePackageConfigHelpers)

set(vorn_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vorn)

# A static library carries SDL 1.2, OpenGL, GLU, EGL, libpng, Xlib and FreeType to the
# program that links it, so its .pc file names them as plain requirements:
# `pkg-config --libs vorn` links it, with or without --static. A shared one
# has them as its own run-time dependencies.
get_target_property(vorn_library_type OpenGL_lib TYPE)
if(vorn_library_type STREQUAL "STATIC_LIBRARY")
  set(VORN_STATIC ON)
  set(VORN_PC_REQUIRES "sdl gl glu egl libpng x11 freetype2")
  set(VORN_PC_LIBS "-lm -pthread")
else()
  set(VORN_STATIC OFF)
  set(VORN_PC_REQUIRES "")
  set(VORN_PC_LIBS "")
endif()

install(TARGETS OpenGL_lib EXPORT vornTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# library/canvas_detail.h is internal and stays behind.
install(FILES ${PROJECT_SOURCE_DIR}/library/OpenGL_lib.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorn)

install(EXPORT vornTargets NAMESPACE vorn:: DESTINATION ${vorn_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vornConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vornConfig.cmake
  INSTALL_DESTINATION ${vorn_cmake_dir})
# 0.x: a minor version may break the interface, so 0.1 accepts 0.1.* only.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vornConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vornConfig.cmake ${PROJECT_BINARY_DIR}/vornConfigVersion.cmake
  DESTINATION ${vorn_cmake_dir})

# The .pc file finds its prefix from its own place (${pcfiledir}), so it stays
# right under `cmake --install --prefix`, DESTDIR and a moved tree.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VORN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(VORN_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH vorn_pc_up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" vorn_pc_up "${vorn_pc_up}")
  set(VORN_PC_PREFIX "\${pcfiledir}/${vorn_pc_up}")
  set(VORN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VORN_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(VORN_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vorn.pc.in ${PROJECT_BINARY_DIR}/vorn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
