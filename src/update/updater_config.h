#pragma once
// The updater's settings, read from the `updater` entry of the compiled configuration's
// service settings when the updater service starts, and checked then:
//
//   endpoints                             list of URLs, tried in order (none: empty)
//   pubkey                                required: base64 text of a minisign public key file
//   dangerousInsecureTransportProtocol    also dangerous-insecure-transport-protocol; when
//                                         true, endpoints need not use https (default false)
//   windows.installMode                   also install-mode: "passive" (default), "quiet",
//                                         "basicUi"
//   windows.installerArgs                 also installer-args: extra installer arguments
//
// Unknown keys are ignored; null counts as absent for the optional keys.
//
// Threads: pure functions; any thread. The settings are read once and not changed afterwards.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "update/install_mode.h"

namespace mavlin::update {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // as the URL parser normalised them
  std::string pubkey;
  bool dangerous_insecure_transport_protocol = false;
  InstallMode install_mode = InstallMode::passive;
  std::vector<std::string> installer_args;
};

// Reads and validates the section. Fails with "missing field `pubkey`", with kInsecureEndpoint
// when an endpoint's scheme is not exactly "https" (unless the insecure flag is set), with the
// URL parser's message for an endpoint that is not a URL, for an unknown install mode, for a
// key given under both of its names, and for values of the wrong type.
Result<UpdaterConfig> read_updater_config(const nlohmann::json& section);

// The name of an install mode as the configuration writes it: "passive", "quiet", "basicUi".
std::string_view install_mode_name(InstallMode mode);

inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

}  // namespace mavlin::update
