# The library as developers get it on Linux: libTandor.so.1 (the soname,
# changing only when the interface breaks) -> libTandor.so.<version>, the
# libTandor.so link for the linker, tandor.h, tandor.pc for pkg-config and a
# CMake package, find_package(Tandor CONFIG), giving the target Tandor::Tandor.
# Included from library/CMakeLists.txt, where the target Tandor is made.
include(CMakePackageConfigHelpers)

set_target_properties(Tandor PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})

install(TARGETS Tandor EXPORT TandorTargets
  LIBRARY DESTINATION ${TANDOR_INSTALL_LIBDIR}
  # A shared library needs no execute bit (Debian policy 8.1).
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/library/include/tandor.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(TANDOR_CMAKE_DIR ${TANDOR_INSTALL_LIBDIR}/cmake/Tandor)
install(EXPORT TandorTargets NAMESPACE Tandor:: DESTINATION ${TANDOR_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TandorConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TandorConfig.cmake
  INSTALL_DESTINATION ${TANDOR_CMAKE_DIR})
# 1.x callers work with any later 1.y: the soname changes with the major version.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TandorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/TandorConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/TandorConfigVersion.cmake
  DESTINATION ${TANDOR_CMAKE_DIR})

# tandor.pc finds the prefix from its own place, so an installation moved
# elsewhere (cmake --install --prefix DIR) still builds. The Debian package
# names /usr itself, which pkg-config then leaves out of the flags as the
# system's own folders.
set(TANDOR_PKGCONFIG_DIR ${TANDOR_INSTALL_LIBDIR}/pkgconfig)
if(TANDOR_DEBIAN_PACKAGE)
  set(TANDOR_PKGCONFIG_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH prefix_from_pkgconfig /${TANDOR_PKGCONFIG_DIR} /)
  string(REGEX REPLACE "/$" "" prefix_from_pkgconfig "${prefix_from_pkgconfig}")
  set(TANDOR_PKGCONFIG_PREFIX "\${pcfiledir}/${prefix_from_pkgconfig}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tandor.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tandor.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tandor.pc DESTINATION ${TANDOR_PKGCONFIG_DIR})
