#pragma once
// The root certificate authorities that update downloads trust: a PEM bundle built into the
// executable (from the build machine's CA bundle, see cmake/BuildSettings.cmake), so no
// certificate file or store on the user's machine is consulted.
//
// Threads: any; the text is a constant.

#include <string_view>

namespace mavlin::update {

// Concatenated PEM "CERTIFICATE" blocks.
std::string_view embedded_root_certificates();

}  // namespace mavlin::update
