# mavlin_embed_assets(<target> DIR <page folder> [DEPENDS <files or targets>...])
#
# Adds the STATIC library <target> holding the asset table of the page in <page folder>: the
# folder's files as Brotli streams plus their script hashes, reached through
# mavlin::assets::embedded_assets() (src/assets/asset_table.h). An executable links exactly one
# such library, after the layers (mavlin_link_layers).
#
# The source is generated at build time by the embed_assets tool (tools/embed_assets, which the
# including project adds as a subdirectory). The tool writes a dependency file naming every file
# and folder it read, so the table is regenerated when a page file changes, appears or goes
# away; DEPENDS names what must be built first (the page build's target, its stamp file). An
# unchanged page leaves the generated source untouched and nothing is recompiled.

set(MAVLIN_EMBED_ASSETS_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/../src)
cmake_path(NORMAL_PATH MAVLIN_EMBED_ASSETS_INCLUDE_DIR)

function(mavlin_embed_assets target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DIR" "DEPENDS")
  if(NOT ARG_DIR)
    message(FATAL_ERROR "mavlin_embed_assets(${target}): DIR <page folder> is required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mavlin_embed_assets(${target}): unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  cmake_path(ABSOLUTE_PATH ARG_DIR BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE page_dir)

  set(source ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.cpp)
  set(depfile ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.d)
  add_custom_command(
    OUTPUT ${source}
    COMMAND embed_assets ${page_dir} ${source} --depfile ${depfile}
    DEPENDS embed_assets ${ARG_DEPENDS}
    DEPFILE ${depfile}
    COMMENT "Embedding the page files of ${page_dir}"
    VERBATIM)

  add_library(${target} STATIC ${source})
  target_compile_features(${target} PRIVATE cxx_std_20)
  target_include_directories(${target} PRIVATE ${MAVLIN_EMBED_ASSETS_INCLUDE_DIR})
endfunction()
