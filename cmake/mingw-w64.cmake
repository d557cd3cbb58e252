# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX thread model).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKVX_WIN_ONEK=<prefix> ...
# KVX_WIN_ONEK is the prefix holding the cross-built C libraries and GoogleTest
# (scripts/windows.sh fills it); it is searched before the compiler's own sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KVX_WIN_UCLU x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KVX_WIN_UCLU}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVX_WIN_UCLU}-g++-posix)
set(CMAKE_RC_COMPILER ${KVX_WIN_UCLU}-windres)

# try_compile() projects read this file again; hand them the prefix too.
set(KVX_WIN_ONEK "${KVX_WIN_ONEK}" CACHE PATH "prefix of the cross-built libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KVX_WIN_ONEK)

set(CMAKE_FIND_ROOT_PATH ${KVX_WIN_ONEK} /usr/${KVX_WIN_UCLU})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine in a private prefix inside the build folder, with no
# display and no debug chatter. The prefix is made beforehand (scripts/windows_test.sh),
# so tests running side by side do not race to create it. Discovery of the GoogleTest
# cases happens when ctest runs, not at build time, so building needs no Wine.
find_program(KVX_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KVX_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
          DISPLAY= ${KVX_WINE64})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
