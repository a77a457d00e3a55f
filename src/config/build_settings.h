#pragma once
// Values fixed when the program is built: the package version and the self-update's endpoints,
// public key and extra trusted root. Each executable links exactly one generated definition of
// build_settings() (cmake/BuildSettings.cmake: mavlin_build_settings), so test programs can be
// built with other values from the same sources.
//
// Threads: any; the record is a constant.

#include <span>
#include <string_view>

namespace mavlin::config {

struct BuildSettings {
  std::string_view version;                      // Semantic Versioning text, e.g. "0.1.0"
  std::span<const std::string_view> endpoints;   // update manifest URLs, in the order to try
  std::string_view update_pubkey;                // base64 of the minisign public key file
  std::string_view extra_roots_pem;              // PEM certificates trusted besides the built-in roots; usually empty
};

const BuildSettings& build_settings();

}  // namespace mavlin::config
