# Where things go, in the build tree and when installed.
#
# Linux: programs in bin/, the library in the system's library folder
# (lib/ or lib/<multiarch>), the tool's images in share/sedrake/, as
# GNUInstallDirs names them. The build tree mirrors that layout below the
# build folder, so one path relative to a program's folder finds the
# library and the images in both: Sedrake loads
# <program folder>/${TANDOR_LIBRARY_FROM_PROGRAM}, and tandorctl's RUNPATH
# is $ORIGIN/${TANDOR_LIBDIR_FROM_PROGRAM}.
#
# Windows keeps the tool's layout: lib\Tandor.dll and res\ beside the program.
include(GNUInstallDirs)

option(TANDOR_DEBIAN_PACKAGE "Install for the Debian package (scripts/package)" OFF)

foreach(dir BINDIR LIBDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix: the programs find "
                        "the library and their data relative to their own folder")
  endif()
endforeach()

if(WIN32)
  set(TANDOR_INSTALL_BINDIR .)
  set(TANDOR_INSTALL_LIBDIR lib)
  set(TANDOR_INSTALL_IMAGEDIR res)
  set(TANDOR_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
  set(TANDOR_IMAGE_DIR ${TANDOR_BIN_DIR}/res)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${TANDOR_BIN_DIR}/lib)
  set(TANDOR_LIBDIR_FROM_PROGRAM lib)
  set(TANDOR_LIBRARY_FROM_PROGRAM lib/Tandor.dll)
  set(TANDOR_IMAGES_FROM_PROGRAM res)
else()
  set(TANDOR_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(TANDOR_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(TANDOR_INSTALL_IMAGEDIR ${CMAKE_INSTALL_DATADIR}/sedrake)
  set(TANDOR_BIN_DIR ${CMAKE_BINARY_DIR}/${TANDOR_INSTALL_BINDIR})
  set(TANDOR_IMAGE_DIR ${CMAKE_BINARY_DIR}/${TANDOR_INSTALL_IMAGEDIR})
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${TANDOR_INSTALL_LIBDIR})
  file(RELATIVE_PATH TANDOR_LIBDIR_FROM_PROGRAM ${TANDOR_BIN_DIR} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  set(TANDOR_LIBRARY_FROM_PROGRAM ${TANDOR_LIBDIR_FROM_PROGRAM}/libTandor.so.${PROJECT_VERSION_MAJOR})
  file(RELATIVE_PATH TANDOR_IMAGES_FROM_PROGRAM ${TANDOR_BIN_DIR} ${TANDOR_IMAGE_DIR})
endif()
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${TANDOR_BIN_DIR})
