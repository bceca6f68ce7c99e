# Cross build of Sedrake.exe for 64-bit Windows against the Qt that
# scripts/build-qt-windows builds. TANDOR_QT_PREFIX (a cache variable or the
# environment) names that Qt's installed prefix:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-qt.cmake \
#         -DTANDOR_QT_PREFIX=$(scripts/build-qt-windows) ...
# Its host tools (moc, uic, rcc) are Linux programs in <prefix>/bin.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

if(NOT TANDOR_QT_PREFIX AND DEFINED ENV{TANDOR_QT_PREFIX})
  set(TANDOR_QT_PREFIX $ENV{TANDOR_QT_PREFIX})
endif()
if(NOT EXISTS "${TANDOR_QT_PREFIX}/lib/cmake/Qt5/Qt5Config.cmake")
  message(FATAL_ERROR "TANDOR_QT_PREFIX ('${TANDOR_QT_PREFIX}') is no Qt 5 for MinGW: "
                      "pass -DTANDOR_QT_PREFIX=$(scripts/build-qt-windows)")
endif()
# try_compile projects read this file again: hand them the prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TANDOR_QT_PREFIX)

# Packages are searched only below the find roots.
list(APPEND CMAKE_FIND_ROOT_PATH ${TANDOR_QT_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${TANDOR_QT_PREFIX})
