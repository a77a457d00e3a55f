# Values fixed at build time for the self-update, and the root certificates it trusts.
#
# Cache variables, each defaulting to what the shipped program uses:
#   MAVLIN_VERSION           the package version (Semantic Versioning text)
#   MAVLIN_UPDATE_ENDPOINTS  update manifest URLs, semicolon-separated, tried in this order
#   MAVLIN_UPDATE_PUBKEY     base64 of the minisign public key file that signs the installers
#   MAVLIN_UPDATE_EXTRA_CA   a PEM file whose certificates are trusted besides the built-in
#                            roots (read at build time and built in); empty: none
#   MAVLIN_ROOT_CERTIFICATES the PEM bundle built in as the trusted roots (Debian's by default)
#
# mavlin_build_settings(<target> [VERSION v] [ENDPOINTS e...] [PUBKEY k] [EXTRA_CA file])
#
#   Adds the STATIC library <target> defining mavlin::config::build_settings()
#   (src/config/build_settings.h) with the given values; a keyword left out takes the cache
#   variable's value, ENDPOINTS or EXTRA_CA given without a value means none. An executable
#   links exactly one such library, after the layers (mavlin_link_layers). Values reach C++ as byte arrays, so any
#   text is safe; an endpoint cannot contain ";" (CMake's list separator).
#
# mavlin_embed_root_certificates(<target>)
#
#   Adds to <target> (the update layer, Layers.cmake) the generated source defining
#   mavlin::update::embedded_root_certificates() (src/update/trusted_roots.h) with the text of
#   MAVLIN_ROOT_CERTIFICATES.
#
# The sources are generated at build time by GenerateEmbeddedSource.cmake (beside this file);
# a changed value or PEM file regenerates them, and nothing else does.

set(MAVLIN_VERSION "0.1.0" CACHE STRING "Package version (Semantic Versioning)")
set(MAVLIN_UPDATE_ENDPOINTS "https://updates.mavlin.js.org/updatemanifests/latest.json"
  CACHE STRING "Update manifest URLs, semicolon-separated, in the order they are tried")
set(MAVLIN_UPDATE_PUBKEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDYxNDEzQTVCMjQyMTQzQzIKUldUQ1F5RWtXenBCWVlHY3dWaVFIdGFwR0dUN3lpeEVodlRrZ3Z3SFEvZ1NtNVpaZ1JreHE3R2UK"
  CACHE STRING "Base64 of the minisign public key file that signs update installers")
set(MAVLIN_UPDATE_EXTRA_CA "" CACHE FILEPATH "PEM file of roots trusted besides the built-in ones (empty: none)")
set(MAVLIN_ROOT_CERTIFICATES "/etc/ssl/certs/ca-certificates.crt"
  CACHE FILEPATH "PEM bundle built in as the trusted root certificate authorities")

set(MAVLIN_BUILD_SETTINGS_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/GenerateEmbeddedSource.cmake)
set(MAVLIN_BUILD_SETTINGS_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/../src)
cmake_path(NORMAL_PATH MAVLIN_BUILD_SETTINGS_INCLUDE_DIR)

# Semantic Versioning 2.0.0, checked loosely here; the program parses it strictly.
set(_mavlin_semver_pattern
  "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\\+[0-9A-Za-z.-]+)?$")

function(mavlin_build_settings target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "VERSION;PUBKEY;EXTRA_CA" "ENDPOINTS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mavlin_build_settings(${target}): unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  foreach(key VERSION PUBKEY EXTRA_CA ENDPOINTS)
    if(key IN_LIST ARG_KEYWORDS_MISSING_VALUES)
      set(ARG_${key} "")  # given without a value: none
    elseif(NOT DEFINED ARG_${key})
      if(key STREQUAL "VERSION")
        set(ARG_${key} "${MAVLIN_VERSION}")
      else()
        set(ARG_${key} "${MAVLIN_UPDATE_${key}}")
      endif()
    endif()
  endforeach()

  if(NOT ARG_VERSION MATCHES "${_mavlin_semver_pattern}")
    message(FATAL_ERROR "mavlin_build_settings(${target}): VERSION \"${ARG_VERSION}\" is not a Semantic Versioning version")
  endif()
  set(extra_ca "")
  if(NOT ARG_EXTRA_CA STREQUAL "")
    cmake_path(ABSOLUTE_PATH ARG_EXTRA_CA BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE extra_ca)
  endif()

  # The values travel to the generator as hex, which needs no quoting of any kind.
  string(HEX "${ARG_VERSION}" version_hex)
  string(HEX "${ARG_PUBKEY}" pubkey_hex)
  set(endpoints_hex "")
  foreach(endpoint IN LISTS ARG_ENDPOINTS)
    string(HEX "${endpoint}" endpoint_hex)
    list(APPEND endpoints_hex "${endpoint_hex}")
  endforeach()

  set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(inputs ${generated}/${target}.inputs.cmake)
  set(source ${generated}/${target}.cpp)
  file(CONFIGURE OUTPUT ${inputs} CONTENT [[
set(VERSION_HEX "@version_hex@")
set(ENDPOINTS_HEX "@endpoints_hex@")
set(PUBKEY_HEX "@pubkey_hex@")
set(EXTRA_CA "@extra_ca@")
]] @ONLY)

  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DKIND=build_settings -DINPUTS=${inputs} -DOUTPUT=${source}
            -P ${MAVLIN_BUILD_SETTINGS_GENERATOR}
    DEPENDS ${inputs} ${MAVLIN_BUILD_SETTINGS_GENERATOR} ${extra_ca}
    COMMENT "Generating the build settings of ${target}"
    VERBATIM)

  add_library(${target} STATIC ${source})
  target_compile_features(${target} PRIVATE cxx_std_20)
  target_include_directories(${target} PRIVATE ${MAVLIN_BUILD_SETTINGS_INCLUDE_DIR})
endfunction()

function(mavlin_embed_root_certificates target)
  cmake_path(ABSOLUTE_PATH MAVLIN_ROOT_CERTIFICATES BASE_DIRECTORY ${CMAKE_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE bundle)
  if(NOT EXISTS ${bundle})
    message(FATAL_ERROR "The root certificate bundle ${bundle} does not exist (MAVLIN_ROOT_CERTIFICATES; "
                        "Debian's ca-certificates package provides the default)")
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}_trusted_roots.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DKIND=trusted_roots -DBUNDLE=${bundle} -DOUTPUT=${source}
            -P ${MAVLIN_BUILD_SETTINGS_GENERATOR}
    DEPENDS ${bundle} ${MAVLIN_BUILD_SETTINGS_GENERATOR}
    COMMENT "Building in the trusted root certificates of ${bundle}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
endfunction()
