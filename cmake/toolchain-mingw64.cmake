# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads variant, so std::thread,
# std::mutex and oneTBB work). The runtime is linked statically: the result is one .exe with no
# DLL beside it. Tests run through Wine (see scripts/wine-env.sh), so ctest and
# gtest_discover_tests work as on Linux.
#
# DORVANE_WINDOWS_DEPS lists the prefixes where scripts/setup-windows.sh installed the target's
# libraries (oneTBB, Brotli, GoogleTest, BLAKE3, headers); by default the list it wrote to
# build/windows-deps/prefixes.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT DEFINED DORVANE_WINDOWS_DEPS)
  set(_prefixes "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefixes.cmake")
  if(EXISTS "${_prefixes}")
    include("${_prefixes}")
    set(DORVANE_WINDOWS_DEPS ${DORVANE_WINDOWS_PREFIXES})
  endif()
endif()
set(DORVANE_WINDOWS_DEPS "${DORVANE_WINDOWS_DEPS}" CACHE STRING "Install prefixes of the target's libraries")
# Try-compile projects get the toolchain file again; hand them the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DORVANE_WINDOWS_DEPS)

# Libraries and packages come only from the target's prefix and the compiler's own sysroot;
# programs (the host's tools) only from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${DORVANE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The package-mode re-rooting turns "/" into each root above, so the prefix itself is searched.
list(APPEND CMAKE_PREFIX_PATH /)

# Static runtime: libstdc++, libgcc and winpthread go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
# Unicode Win32 entry points, and Windows 8 APIs (GetFileInformationByHandleEx classes,
# IFileOperation) without shims.
set(CMAKE_C_FLAGS_INIT "-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")

# Test programs run under Wine through the loader wrapper, which sets the private prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-env.sh;run")
