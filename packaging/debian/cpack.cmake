# The Debian package `tandor`: everything the installation holds, below /usr.
# Its dependencies (libc, libstdc++, Qt) come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tandor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tandor maintainers <maintainers@tandor.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "setting tools for the Veltora radar lamp controller")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "setting tools for the Veltora radar lamp controller
 Tandor is a shared library with a plain C interface that speaks the radar
 lamp controller's register frames and AT text commands over a serial line.
 .
 This package holds the library with its header, pkg-config file and CMake
 package; tandorctl, a command-line tool for scripts and test rigs;
 controller-sim, which plays the controller on a pseudo-terminal; and
 Sedrake, a Qt desktop tool to switch the lamp and the radar and to read
 and write the controller's settings.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# tandorctl's libTandor.so.1 is in this package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/${TANDOR_INSTALL_LIBDIR})
# shlibs file and ldconfig trigger for libTandor.so.1.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
