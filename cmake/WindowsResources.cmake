# The Windows resources of mavlin.exe (resources/windows/mavlin.rc.in: icon group 32512, the
# version record, the application manifest) and the flags of its PE header.
#
# Sets MAVLIN_RESOURCE_SOURCE, the configured .rc to add to the executable's sources, and
# defines mavlin_windows_executable_flags(<target>).

# The fixed version numbers are the configured version's three numbers and a fourth 0; the
# version strings are the version as configured.
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _mavlin_version_numbers "${MAVLIN_VERSION}")
set(MAVLIN_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set(MAVLIN_ICON_FILE ${CMAKE_SOURCE_DIR}/resources/icons/icon.ico)
set(MAVLIN_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/resources/windows/mavlin.manifest)
set(MAVLIN_RESOURCE_SOURCE ${CMAKE_BINARY_DIR}/generated/mavlin.rc)
configure_file(${CMAKE_SOURCE_DIR}/resources/windows/mavlin.rc.in ${MAVLIN_RESOURCE_SOURCE} @ONLY)
# windres does not see the files a .rc names.
set_source_files_properties(${MAVLIN_RESOURCE_SOURCE} PROPERTIES OBJECT_DEPENDS "${MAVLIN_ICON_FILE};${MAVLIN_MANIFEST_FILE}")

# A windowed program (GUI subsystem, version 6.0) with a wide-character entry (wmain), a 1 MiB
# main-thread stack, relocatable with high-entropy addresses, with data-execution prevention and
# terminal-server awareness.
function(mavlin_windows_executable_flags target)
  target_link_options(${target} PRIVATE
    -municode
    -Wl,--subsystem,windows:6.0
    -Wl,--stack,1048576
    -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat -Wl,--tsaware)
endfunction()
