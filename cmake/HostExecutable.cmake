# One build of the host program (src/host/main.cpp, Linux): the variants (the shipped app, the
# tests' app, the bridge and self-update test apps, the frame bench's app) differ only in the
# page they embed (ASSETS) and their build settings (SETTINGS). EXCLUDE_FROM_ALL: built only when
# a target that needs it is built. Each gets the pinned Deno and preload.ts beside it.
function(mavlin_host_executable target)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "ASSETS;SETTINGS" "" ${ARGN})
  set(exclude)
  if(ARG_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${target} ${exclude} ${CMAKE_SOURCE_DIR}/src/host/main.cpp)
  mavlin_link_layers(${target} host)
  target_link_libraries(${target} PRIVATE ${ARG_ASSETS} ${ARG_SETTINGS})
  add_dependencies(${target} mavlin_runtime)
endfunction()
