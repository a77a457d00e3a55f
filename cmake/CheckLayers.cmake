# Checks that no layer of the host includes a higher one (run with cmake -P, by the build before
# any layer library is compiled, and by CTest as layer_check):
#
#   cmake -DROOT=<folder holding src/> -DLAYERS=common,platform,... -P cmake/CheckLayers.cmake
#
# LAYERS names the layers lowest first (Layers.cmake passes its MAVLIN_LAYERS). Every
# src/<layer>/*.h and *.cpp is read; an include written "<other layer>/..." must name the file's
# own layer or a lower one. Each one that points up is printed as
#
#   src/logging/log.cpp:12 includes "shell/event_hub.h": logging may not include shell
#
# and the script then fails. Includes of anything that is not a layer ("support/...", <...>)
# are not looked at.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ROOT OR NOT DEFINED LAYERS)
  message(FATAL_ERROR "CheckLayers.cmake needs -DROOT=<folder holding src/> and -DLAYERS=<layers, lowest first, comma-separated>")
endif()
string(REPLACE "," ";" layers "${LAYERS}")

set(upward 0)
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} own_rank)
  file(GLOB files ${ROOT}/src/${layer}/*.h ${ROOT}/src/${layer}/*.cpp)
  list(SORT files)
  foreach(file IN LISTS files)
    file(READ ${file} content)
    # A line feed before the first line too, so every include line starts with one and its line
    # number is the count of line feeds up to it.
    string(PREPEND content "\n")
    string(REGEX MATCHALL "\n[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/[^\"\n]*\"" includes "${content}")
    set(searched_from 0)
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^.*\"(([a-z_]+)/[^\"]*)\"$" "\\1" included "${include}")
      string(REGEX REPLACE "/.*$" "" included_layer "${included}")
      # Where this include stands, for its line number (searched after the previous one, so a
      # repeated include gets its own line).
      string(SUBSTRING "${content}" ${searched_from} -1 rest)
      string(FIND "${rest}" "${include}" offset)
      math(EXPR at "${searched_from} + ${offset}")
      string(LENGTH "${include}" length)
      math(EXPR searched_from "${at} + ${length}")

      list(FIND layers ${included_layer} included_rank)
      if(included_rank GREATER own_rank)
        math(EXPR through "${at} + 1")
        string(SUBSTRING "${content}" 0 ${through} before)
        string(REGEX MATCHALL "\n" line_feeds "${before}")
        list(LENGTH line_feeds line)
        file(RELATIVE_PATH shown ${ROOT} ${file})
        message(NOTICE "${shown}:${line} includes \"${included}\": ${layer} may not include ${included_layer}")
        math(EXPR upward "${upward} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(upward GREATER 0)
  string(REPLACE ";" " < " order "${layers}")
  message(FATAL_ERROR "${upward} include(s) point to a higher layer; a layer may include only its own and lower ones (${order})")
endif()
