/*
 * Checks the updater settings field by field, stops at the first error and otherwise returns a
 * filled UpdaterConfig. Optional fields are first looked up as a pointer, null when absent, and
 * the typed readers turn a null pointer into the default. The insecure flag has to be read before
 * the endpoints, because it decides whether a scheme other than https is accepted.
 */
#include "update/updater_config.h"

#include <array>
#include <utility>

#include "update/endpoint_url.h"
#include "update/json_fields.h"

namespace mavlin::update {
namespace {

using nlohmann::json;

// The modes the reader accepts. A new mode needs an entry here, a case in install_mode_name and a
// mention in the error text of read_install_mode.
constexpr std::array kInstallModes = {InstallMode::passive, InstallMode::quiet, InstallMode::basic_ui};

// The value of a key that may also be written under `alias`; nullptr when neither is there
// (or the one there is null). Both names at once is an error.
Result<const json*> aliased_field(const json& object, std::string_view key, std::string_view alias) {
  // The pointers lead into `object`, which must outlive the result.
  const json* by_key = json_field(object, key);
  const json* by_alias = json_field(object, alias);
  // Tested before null is looked at, so a null under one name still clashes with a value under the
  // other.
  if (by_key && by_alias) return fail("duplicate field `" + std::string(key) + "`");
  const json* found = by_key ? by_key : by_alias;
  return found && !found->is_null() ? found : nullptr;
}

// An absent value gives an empty list, while a null inside the list is an error, since each item
// must be a string.
Result<std::vector<std::string>> string_list(const json* value, std::string_view path) {
  std::vector<std::string> list;
  if (!value) return list;
  if (!value->is_array()) return wrong_json_type(*value, "a list of strings", path);
  for (std::size_t i = 0; i < value->size(); ++i) {
    const json& item = (*value)[i];
    // The path gains the item's index, so a bad second endpoint is named `endpoints[1]`.
    if (!item.is_string()) return wrong_json_type(item, "a string", std::string(path) + "[" + std::to_string(i) + "]");
    list.push_back(item.get<std::string>());
  }
  return list;
}

Result<InstallMode> read_install_mode(const json* value, std::string_view path) {
  if (!value) return InstallMode::passive;
  if (!value->is_string()) return wrong_json_type(*value, "an install mode name", path);
  const auto& name = value->get_ref<const std::string&>();
  // Names must match exactly, letter case included: "basicui" is refused.
  for (const auto mode : kInstallModes)
    if (name == install_mode_name(mode)) return mode;
  return fail("unknown install mode `" + name + "` in `" + std::string(path) +
              "`, expected one of `passive`, `quiet`, `basicUi`");
}

// Fills in the Windows part of `config`, which keeps its defaults when the section is absent. A
// failure may leave the mode already set, so the caller must drop `config` then, as
// read_updater_config does.
Result<void> read_windows_options(const json& section, UpdaterConfig& config) {
  const json* windows = optional_json_field(section, "windows");
  if (!windows) return {};
  const json& options = *windows;
  if (!options.is_object()) return wrong_json_type(options, "an object", "windows");

  const auto mode_value = aliased_field(options, "installMode", "install-mode");
  if (!mode_value) return fail(mode_value.error());
  const auto mode = read_install_mode(mode_value.value(), "windows.installMode");
  if (!mode) return fail(mode.error());
  config.install_mode = mode.value();

  const auto args_value = aliased_field(options, "installerArgs", "installer-args");
  if (!args_value) return fail(args_value.error());
  auto args = string_list(args_value.value(), "windows.installerArgs");
  if (!args) return fail(args.error());
  config.installer_args = std::move(args).value();
  return {};
}

}  // namespace

std::string_view install_mode_name(InstallMode mode) {
  switch (mode) {
    case InstallMode::passive: return "passive";
    case InstallMode::quiet: return "quiet";
    case InstallMode::basic_ui: return "basicUi";
  }
  // Reached only by a value outside the enumerators.
  return "passive";
}

Result<UpdaterConfig> read_updater_config(const json& section) {
  // Static, so that `settings` can refer to it without a copy. A null section is read as an empty
  // object and so fails for want of a public key.
  static const json kNoSettings = json::object();
  const json& settings = section.is_null() ? kNoSettings : section;
  if (!settings.is_object())
    return fail("invalid type: " + describe_json_value(settings) + ", expected the updater settings object");

  UpdaterConfig config;

  const json* pubkey = json_field(settings, "pubkey");
  if (!pubkey) return fail("missing field `pubkey`");
  if (!pubkey->is_string()) return wrong_json_type(*pubkey, "a string", "pubkey");
  // Only the type is checked here; the text goes unchanged to verify_update_signature once a
  // download has finished.
  config.pubkey = pubkey->get<std::string>();

  const auto insecure =
      aliased_field(settings, "dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol");
  if (!insecure) return fail(insecure.error());
  if (insecure.value()) {
    if (!insecure.value()->is_boolean())
      return wrong_json_type(*insecure.value(), "a boolean", "dangerousInsecureTransportProtocol");
    config.dangerous_insecure_transport_protocol = insecure.value()->get<bool>();
  }

  if (const auto windows = read_windows_options(settings, config); !windows) return fail(windows.error());

  auto endpoints = string_list(optional_json_field(settings, "endpoints"), "endpoints");
  if (!endpoints) return fail(endpoints.error());
  for (const auto& endpoint : endpoints.value()) {
    auto url = parse_url(endpoint);
    if (!url) return fail(url.error());
    // One endpoint that fails here rejects the whole configuration, even when those before it were
    // accepted.
    if (!config.dangerous_insecure_transport_protocol && url.value().scheme != "https")
      return fail(std::string(kInsecureEndpoint));
    config.endpoints.push_back(std::move(url.value().normalised));
  }
  return config;
}

}  // namespace mavlin::update
