# Writes a C++ source that builds data into the executable as byte arrays (run with cmake -P,
# by the rules of BuildSettings.cmake):
#
#   -DKIND=trusted_roots  -DBUNDLE=<PEM file>     -DOUTPUT=<.cpp>
#       defines mavlin::update::embedded_root_certificates() with the bundle's text.
#   -DKIND=build_settings -DINPUTS=<inputs.cmake> -DOUTPUT=<.cpp>
#       defines mavlin::config::build_settings(); the inputs file sets VERSION_HEX,
#       ENDPOINTS_HEX (a list), PUBKEY_HEX (the values as hex) and EXTRA_CA (a PEM file or "").

cmake_minimum_required(VERSION 3.25)

# Turns hex digits into the body of a char array initializer, 16 bytes to a line.
function(hex_to_char_array hex out_var)
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
         "\\1\n    " hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
  set(${out_var} "${body}" PARENT_SCOPE)
endfunction()

# Appends to `code` the definition of constant `name` and sets `expression` to a
# std::string_view of it (a zero-length array is not C++, so empty data has no array).
function(add_constant code_var name hex expression_var)
  if(hex STREQUAL "")
    set(${expression_var} "std::string_view{}" PARENT_SCOPE)
    return()
  endif()
  hex_to_char_array("${hex}" body)
  set(${code_var} "${${code_var}}constexpr char ${name}[] = {\n    ${body}\n};\n" PARENT_SCOPE)
  set(${expression_var} "std::string_view(${name}, sizeof ${name})" PARENT_SCOPE)
endfunction()

# The hex of a PEM file, after checking that it holds at least one certificate.
function(read_pem_hex file out_var)
  file(READ "${file}" text)
  string(FIND "${text}" "-----BEGIN CERTIFICATE-----" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${file} holds no PEM certificate (-----BEGIN CERTIFICATE-----)")
  endif()
  file(READ "${file}" hex HEX)
  set(${out_var} "${hex}" PARENT_SCOPE)
endfunction()

# Writes `content` to OUTPUT only when it differs, so an unchanged value recompiles nothing.
function(write_if_changed content)
  if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${OUTPUT}" "${content}")
endfunction()

set(header "// Generated at build time by cmake/GenerateEmbeddedSource.cmake; do not edit.\n\n")

if(KIND STREQUAL "trusted_roots")
  read_pem_hex("${BUNDLE}" roots_hex)
  set(code "")
  add_constant(code kRoots "${roots_hex}" roots)
  write_if_changed("${header}#include \"update/trusted_roots.h\"

namespace mavlin::update {
namespace {

${code}
}  // namespace

std::string_view embedded_root_certificates() { return ${roots}; }

}  // namespace mavlin::update
")

elseif(KIND STREQUAL "build_settings")
  include("${INPUTS}")
  set(code "")
  add_constant(code kVersion "${VERSION_HEX}" version)
  add_constant(code kUpdatePubkey "${PUBKEY_HEX}" pubkey)
  set(extra_ca_hex "")
  if(NOT EXTRA_CA STREQUAL "")
    read_pem_hex("${EXTRA_CA}" extra_ca_hex)
  endif()
  add_constant(code kExtraRootsPem "${extra_ca_hex}" extra_ca)

  set(index 0)
  set(endpoint_views "")
  foreach(endpoint_hex IN LISTS ENDPOINTS_HEX)
    add_constant(code kEndpoint${index} "${endpoint_hex}" endpoint)
    string(APPEND endpoint_views "      ${endpoint},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  if(index EQUAL 0)
    set(endpoints "std::span<const std::string_view>{}")
    set(endpoint_table "")
  else()
    set(endpoints "std::span<const std::string_view>(kEndpoints)")
    set(endpoint_table "constexpr std::string_view kEndpoints[] = {\n${endpoint_views}};\n")
  endif()

  write_if_changed("${header}#include \"config/build_settings.h\"

namespace mavlin::config {
namespace {

${code}${endpoint_table}
}  // namespace

const BuildSettings& build_settings() {
  static constexpr BuildSettings settings{
      ${version},
      ${endpoints},
      ${pubkey},
      ${extra_ca},
  };
  return settings;
}

}  // namespace mavlin::config
")

else()
  message(FATAL_ERROR "GenerateEmbeddedSource.cmake: KIND must be trusted_roots or build_settings, not \"${KIND}\"")
endif()
