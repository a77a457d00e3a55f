# The NSIS installer (resources/windows/installer.nsi), built with makensis into
#   <build>/mavlin-<version>-windows-x86_64-setup.exe
# from a staging folder holding a stripped copy of mavlin.exe with its installer-kind marker
# written as "NSS" (the build's own bin/mavlin.exe stays unmarked), deno.exe and preload.ts.
#
# mavlin_nsis_installer(<target> OUTPUT <setup.exe> PROGRAM <exe> [MARK <code>] [DENO <exe>]
#                       [COMPRESSOR <c>])
#   builds an installer of the same script around another program (the tests pack a stand-in
#   that records how it was started); MARK writes the marker, DENO replaces the pinned
#   deno.exe, COMPRESSOR overrides solid LZMA.

find_program(MAVLIN_MAKENSIS makensis REQUIRED)
find_program(MAVLIN_STRIP ${MAVLIN_MINGW_TRIPLET}-strip REQUIRED)
set(MAVLIN_INSTALLER_SCRIPT ${CMAKE_SOURCE_DIR}/resources/windows/installer.nsi)

function(mavlin_nsis_installer target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT;PROGRAM;MARK;COMPRESSOR;DENO" "")
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}-stage)
  if(NOT ARG_DENO)
    set(ARG_DENO ${MAVLIN_DENO_EXE})
  endif()
  set(mark_command "")
  if(ARG_MARK)
    set(mark_command COMMAND mark_installer ${stage}/mavlin.exe ${ARG_MARK})
  endif()
  set(compressor "")
  if(ARG_COMPRESSOR)
    set(compressor -DCOMPRESSOR=${ARG_COMPRESSOR})
  endif()
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${ARG_PROGRAM} ${stage}/mavlin.exe
    COMMAND ${MAVLIN_STRIP} ${stage}/mavlin.exe
    ${mark_command}
    COMMAND ${CMAKE_COMMAND} -E copy ${ARG_DENO} ${stage}/deno.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/preload.ts ${stage}/preload.ts
    COMMAND ${MAVLIN_MAKENSIS} -V2 -DVERSION=${MAVLIN_VERSION} -DSTAGE=${stage}
            -DICON=${CMAKE_SOURCE_DIR}/resources/icons/icon.ico -DOUTFILE=${ARG_OUTPUT} ${compressor}
            ${MAVLIN_INSTALLER_SCRIPT}
    DEPENDS ${ARG_PROGRAM} ${ARG_DENO} ${CMAKE_SOURCE_DIR}/resources/preload.ts ${MAVLIN_INSTALLER_SCRIPT}
            ${CMAKE_SOURCE_DIR}/resources/icons/icon.ico ${MAVLIN_HOST_TOOLS}/mark_installer
    COMMENT "Packing ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()

set(MAVLIN_INSTALLER ${CMAKE_BINARY_DIR}/mavlin-${MAVLIN_VERSION}-windows-x86_64-setup.exe)
mavlin_nsis_installer(mavlin_installer OUTPUT ${MAVLIN_INSTALLER} PROGRAM $<TARGET_FILE:mavlin> MARK NSS)
