# Places what the program needs beside it: the pinned Deno build (from the npm package in
# resources/deno, installed by `npm ci` there) and preload.ts. Also turns the 32x32 window icon
# into a source file.

if(WIN32)
  # The Windows build (cmake/Windows.cmake) is given the pinned deno.exe by the build script.
  set(MAVLIN_DENO_SOURCE ${MAVLIN_DENO_EXE})
  set(MAVLIN_DENO_NAME deno.exe)
else()
  set(MAVLIN_DENO_SOURCE ${CMAKE_SOURCE_DIR}/resources/deno/node_modules/@deno/linux-x64-glibc/deno)
  set(MAVLIN_DENO_NAME deno)
endif()
if(NOT WIN32 AND NOT EXISTS ${MAVLIN_DENO_SOURCE})
  message(STATUS "Installing the pinned Deno build (npm ci in resources/deno)")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/resources/deno RESULT_VARIABLE deno_install)
  if(NOT deno_install EQUAL 0 OR NOT EXISTS ${MAVLIN_DENO_SOURCE})
    message(FATAL_ERROR "Could not install Deno: run `npm ci` in resources/deno")
  endif()
endif()

add_custom_command(
  OUTPUT ${MAVLIN_BIN_DIR}/${MAVLIN_DENO_NAME} ${MAVLIN_BIN_DIR}/preload.ts
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MAVLIN_BIN_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${MAVLIN_DENO_SOURCE} ${MAVLIN_BIN_DIR}/${MAVLIN_DENO_NAME}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/preload.ts ${MAVLIN_BIN_DIR}/preload.ts
  DEPENDS ${MAVLIN_DENO_SOURCE} ${CMAKE_SOURCE_DIR}/resources/preload.ts
  COMMENT "Placing deno and preload.ts beside the executables")
add_custom_target(mavlin_runtime DEPENDS ${MAVLIN_BIN_DIR}/${MAVLIN_DENO_NAME} ${MAVLIN_BIN_DIR}/preload.ts)

# The window icon: 4096 bytes of RGBA, compiled in.
set(icon_rgba ${CMAKE_SOURCE_DIR}/resources/icons/window_icon_32x32.rgba)
set(MAVLIN_WINDOW_ICON_SOURCE ${CMAKE_BINARY_DIR}/generated/window_icon.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${icon_rgba})
if(EXISTS ${icon_rgba})
  file(READ ${icon_rgba} icon_hex HEX)
else()
  string(REPEAT "00" 4096 icon_hex)
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," icon_bytes "${icon_hex}")
file(CONFIGURE OUTPUT ${MAVLIN_WINDOW_ICON_SOURCE} CONTENT
"// Generated from resources/icons/window_icon_32x32.rgba by the build.
#include \"config/window_icon.h\"
namespace mavlin::config {
const std::array<std::uint8_t, 4096> kDefaultWindowIcon = {${icon_bytes}};
}
")
