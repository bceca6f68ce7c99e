# Cross build for 32-bit Windows with MinGW-w64 (built, not run).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TANDOR_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
