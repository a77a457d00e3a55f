# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix thread model, for C++20
# threads), used by scripts/build-windows.sh for the program and for the libraries it builds.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DMAVLIN_WINDOWS_DEPS=<prefix> ...
#
# MAVLIN_WINDOWS_DEPS is the prefix of the cross-built libraries (Brotli, libsodium, libcurl,
# libzip, and the header-only JSON and logging libraries); it is searched besides the
# mingw-w64 system folder, and nothing of the build machine's own /usr is. Everything links
# statically, so a program runs without DLLs of the tool chain. Programs built here run on
# the build machine through Wine (cmake/wine-run.sh), which is how CTest starts them.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MAVLIN_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MAVLIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MAVLIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MAVLIN_MINGW_TRIPLET}-windres)

# Passed on to try_compile projects, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MAVLIN_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${MAVLIN_MINGW_TRIPLET})
if(MAVLIN_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${MAVLIN_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries first: the import libraries (.dll.a) would need DLLs beside the program.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib .dll.a)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
