# The host's layers as libraries of their own, one per folder of src/, lowest first:
#
#   common < platform < logging < assets < config < shell < update < host
#
# mavlin_<layer> links the layer below it (and so every lower one) and nothing above: a layer
# may use only its own and lower layers. Includes are written "layer/file.h" against the one
# include root src/, so the compiler cannot hold a layer to that; CheckLayers.cmake (beside
# this file) does, before any layer is compiled (target mavlin_layer_check) and under CTest.
#
# mavlin_add_layers([TOP <layer>] [<LAYER> <library>...]...)
#
#   Adds mavlin_common up to mavlin_<TOP> (default: host). A layer's
#   sources are src/<layer>/*.cpp for this platform: files ending in _windows are left out on
#   Linux, _posix and _gtk ones on Windows; src/host/main*.cpp are the executables' own.
#   <LAYER> (COMMON, PLATFORM, ..., HOST) names the outside libraries that layer links (PUBLIC).
#
#   Generated sources go to the layer that owns them: the window icon and the permission table
#   (MAVLIN_WINDOW_ICON_SOURCE, MAVLIN_PERMISSION_SOURCE) to config, the built-in root
#   certificates (BuildSettings.cmake) to update.
#
# mavlin_link_layers(<target> <layer>)
#
#   Links <target> with <layer> and every layer below it (host: everything, for an executable
#   that needs it all), named one by one from the top down. A static link takes libraries in the
#   order they are named, and the config and update layers use what an executable links after
#   the layers (its asset table and build settings: EmbedAssets.cmake, BuildSettings.cmake):
#   through the layers' own links alone (or an INTERFACE target of them), the lower layers
#   would be named after those, and their references to them left unresolved.

set(MAVLIN_LAYERS common platform logging assets config shell update host)
set(MAVLIN_LAYER_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckLayers.cmake)
string(JOIN "," MAVLIN_LAYER_ORDER ${MAVLIN_LAYERS})

function(mavlin_link_layers target top)
  set(chain "")
  foreach(layer IN LISTS MAVLIN_LAYERS)
    list(PREPEND chain mavlin_${layer})
    if(layer STREQUAL top)
      break()
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE ${chain})
endfunction()

# The command that checks the layers of the tree at `root` (a folder holding src/).
function(mavlin_layer_check_command out_var root)
  set(${out_var} ${CMAKE_COMMAND} -DROOT=${root} -DLAYERS=${MAVLIN_LAYER_ORDER} -P ${MAVLIN_LAYER_CHECK_SCRIPT}
      PARENT_SCOPE)
endfunction()

function(mavlin_add_layers)
  string(TOUPPER "${MAVLIN_LAYERS}" layer_keywords)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TOP" "${layer_keywords}")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mavlin_add_layers: unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_TOP)
    set(ARG_TOP host)
  endif()
  if(NOT ARG_TOP IN_LIST MAVLIN_LAYERS)
    message(FATAL_ERROR "mavlin_add_layers: TOP ${ARG_TOP} is not a layer (${MAVLIN_LAYERS})")
  endif()

  # The permission table: src/config/capability.json resolved into constants at build time.
  set(MAVLIN_PERMISSION_SOURCE ${CMAKE_BINARY_DIR}/generated/permission_data.cpp)
  add_custom_command(
    OUTPUT ${MAVLIN_PERMISSION_SOURCE}
    COMMAND resolve_permissions ${CMAKE_SOURCE_DIR}/src/config/capability.json ${MAVLIN_PERMISSION_SOURCE}
    DEPENDS resolve_permissions $<TARGET_FILE:resolve_permissions> ${CMAKE_SOURCE_DIR}/src/config/capability.json
    COMMENT "Resolving the permission table"
    VERBATIM)

  # The layer check, again whenever a header or source of src/ changes.
  file(GLOB checked CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/*.h ${CMAKE_SOURCE_DIR}/src/*/*.cpp)
  set(stamp ${CMAKE_BINARY_DIR}/stamps/layer_check.stamp)
  mavlin_layer_check_command(check ${CMAKE_SOURCE_DIR})
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${check}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${checked} ${MAVLIN_LAYER_CHECK_SCRIPT}
    COMMENT "Checking that no layer of src/ includes a higher one"
    VERBATIM)
  add_custom_target(mavlin_layer_check DEPENDS ${stamp})

  if(WIN32)
    set(other_platform "_(posix|gtk)\\.cpp$")
  else()
    set(other_platform "_windows\\.cpp$")
  endif()

  set(below "")
  foreach(layer IN LISTS MAVLIN_LAYERS)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "${other_platform}")
    list(FILTER sources EXCLUDE REGEX "/src/host/main(_windows)?\\.cpp$")
    if(layer STREQUAL "config")
      list(APPEND sources ${MAVLIN_WINDOW_ICON_SOURCE} ${MAVLIN_PERMISSION_SOURCE})
    endif()

    set(target mavlin_${layer})
    add_library(${target} STATIC ${sources})
    add_dependencies(${target} mavlin_layer_check)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(layer STREQUAL "common")
      target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    endif()
    if(layer STREQUAL "update")
      mavlin_embed_root_certificates(${target})
    endif()
    string(TOUPPER ${layer} keyword)
    target_link_libraries(${target} PUBLIC ${below} ${ARG_${keyword}})
    set(below ${target})
    if(layer STREQUAL ARG_TOP)
      break()
    endif()
  endforeach()
endfunction()
