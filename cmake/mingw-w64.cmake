# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix-threads
# variant, whose C++ runtime has std::thread) and runs the tests, and their
# listing when CTest starts, under Wine; the build itself runs no Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked: the programs need no DLL of the compiler's beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(PROBE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PROBE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROBE_WINE})
endif()
