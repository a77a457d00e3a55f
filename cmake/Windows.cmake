# The Windows build, cross-compiled with mingw-w64 on Debian (scripts/build-windows.sh
# configures it with cmake/mingw-w64-x86_64.cmake). Included by the top-level CMakeLists.txt in
# place of the Linux build.
#
# Cache variables, all set by the build script:
#   MAVLIN_WINDOWS_DEPS  prefix of the cross-built static libraries and the copied headers
#   MAVLIN_HOST_TOOLS    folder of embed_assets, resolve_permissions and mark_installer, built
#                        for the build machine (they run during the build)
#   MAVLIN_DENO_EXE      the pinned deno.exe (npm package @deno/win32-x64)
#   MAVLIN_PAGE_DIR      the built page (web/dist of the Linux build's npm run build)
#
# Builds the layers (mavlin_common .. mavlin_host) from the portable sources and the Windows
# files, mavlin.exe with its resources, the NSIS installer, GoogleTest, the platform tests
# (tests/windows) and the packaging tests (tests/windows_package).

set(MAVLIN_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built libraries")
set(MAVLIN_HOST_TOOLS "" CACHE PATH "Folder of the build-time tools built for the build machine")
set(MAVLIN_DENO_EXE "" CACHE FILEPATH "The pinned deno.exe")
set(MAVLIN_PAGE_DIR ${CMAKE_SOURCE_DIR}/web/dist CACHE PATH "The built page")
foreach(required MAVLIN_WINDOWS_DEPS MAVLIN_HOST_TOOLS MAVLIN_DENO_EXE)
  if(NOT ${required} OR NOT EXISTS ${${required}})
    message(FATAL_ERROR "${required} is not set or does not exist: configure the Windows build with scripts/build-windows.sh")
  endif()
endforeach()
set(MAVLIN_PRODUCT_NAME "Mavlin")

# Wide-character Windows API throughout; static C and C++ runtimes (no DLLs beside the program).
add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00)
add_link_options(-static)

# ---- the build-time tools, built for the build machine --------------------------------------
# The rules of EmbedAssets.cmake and below name them as targets; they are never run under Wine.
foreach(tool embed_assets resolve_permissions mark_installer)
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${MAVLIN_HOST_TOOLS}/${tool})
endforeach()

# ---- libraries -----------------------------------------------------------------------------
find_package(Threads REQUIRED)
find_package(CURL CONFIG REQUIRED)    # Schannel, HTTP(S) only, static; defines CURL_STATICLIB
# Debian's mingw-w64 zlib, the static library (not the DLL's import library).
find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
find_package(ZLIB REQUIRED)
find_package(libzip CONFIG REQUIRED)  # static, linking ZLIB::ZLIB
find_library(MAVLIN_BROTLIDEC brotlidec REQUIRED)
find_library(MAVLIN_BROTLICOMMON brotlicommon REQUIRED)
find_library(MAVLIN_SODIUM sodium REQUIRED)

add_library(mavlin_windows_deps INTERFACE)
target_include_directories(mavlin_windows_deps INTERFACE ${MAVLIN_WINDOWS_DEPS}/include)
# libsodium and libzip mark their functions as DLL imports unless told they are static; fmt is
# used header-only (spdlog takes it as an outside library, as Debian builds it).
target_compile_definitions(mavlin_windows_deps INTERFACE SODIUM_STATIC ZIP_STATIC FMT_HEADER_ONLY)
target_link_libraries(mavlin_windows_deps INTERFACE
  CURL::libcurl libzip::zip ZLIB::ZLIB ${MAVLIN_BROTLIDEC} ${MAVLIN_BROTLICOMMON} ${MAVLIN_SODIUM}
  Threads::Threads shell32 ole32 uuid ws2_32 crypt32 secur32 bcrypt advapi32)

include(cmake/EmbedAssets.cmake)
include(cmake/Runtime.cmake)
include(cmake/BuildSettings.cmake)

# ---- the host's layers -----------------------------------------------------------------------
# The same layers as the Linux build (cmake/Layers.cmake), with the Windows files in place of the
# _posix and _gtk ones; every layer reaches the cross-built libraries through mavlin_windows_deps.
include(cmake/Layers.cmake)
mavlin_add_layers(COMMON mavlin_windows_deps)

# ---- the app ---------------------------------------------------------------------------------
# The page is the Linux build's (web/dist); the build script makes it when it is missing.
mavlin_embed_assets(mavlin_app_assets DIR ${MAVLIN_PAGE_DIR})
mavlin_build_settings(mavlin_shipped_settings)
mavlin_build_settings(mavlin_offline_settings ENDPOINTS)

include(cmake/WindowsResources.cmake)
add_executable(mavlin WIN32 src/host/main_windows.cpp ${MAVLIN_RESOURCE_SOURCE})
mavlin_link_layers(mavlin host)
target_link_libraries(mavlin PRIVATE mavlin_app_assets mavlin_shipped_settings)
mavlin_windows_executable_flags(mavlin)
add_dependencies(mavlin mavlin_runtime)

include(cmake/WindowsInstaller.cmake)

# ---- tests -----------------------------------------------------------------------------------
enable_testing()
include(GoogleTest)

# GoogleTest from Debian's sources (package googletest), cross-built with the program.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()

# The fixture page and offline settings for tests that link the whole host.
mavlin_embed_assets(mavlin_test_assets DIR ${CMAKE_SOURCE_DIR}/tests/assets/fixture)

if(EXISTS ${CMAKE_SOURCE_DIR}/tests/windows/CMakeLists.txt)
  add_subdirectory(tests/windows)
endif()
add_subdirectory(tests/windows_package)
