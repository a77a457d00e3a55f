# mavlin_page_build(<target> SCRIPT <npm script> OUTPUT <folder>)
# Builds the page with Vite whenever a file under web/ (other than build output) changes, and
# sets <target>_STAMP to a file that changes with every build, for rules that read the output.
# web/node_modules comes from `npm ci` in web/ (the set-up script runs it).
function(mavlin_page_build target)
  cmake_parse_arguments(ARG "" "SCRIPT;OUTPUT" "" ${ARGN})
  file(GLOB_RECURSE page_inputs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/web/src/* ${CMAKE_SOURCE_DIR}/web/e2e-page/* ${CMAKE_SOURCE_DIR}/web/bench/*
    ${CMAKE_SOURCE_DIR}/web/public/*)
  file(GLOB page_configs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/web/*.html ${CMAKE_SOURCE_DIR}/web/*.ts ${CMAKE_SOURCE_DIR}/web/*.json)
  set(stamp ${CMAKE_BINARY_DIR}/stamps/${target}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${NPM} run ${ARG_SCRIPT} --silent
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web
    DEPENDS ${page_inputs} ${page_configs}
    COMMENT "Building the page (npm run ${ARG_SCRIPT})"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${stamp})
  set(${target}_STAMP ${stamp} PARENT_SCOPE)
endfunction()
