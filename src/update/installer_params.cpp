#include "update/installer_params.h"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "common/utf8_text.h"

namespace mavlin::update {
namespace {

bool starts_with(std::span<const unsigned char> bytes, std::initializer_list<unsigned char> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::vector<std::string_view> nsis_switches(InstallMode mode) {
  switch (mode) {
    case InstallMode::passive: return {"/P", "/R"};
    case InstallMode::quiet: return {"/S", "/R"};
    case InstallMode::basic_ui: return {};
  }
  return {};
}

std::string_view msi_switch(InstallMode mode) {
  switch (mode) {
    case InstallMode::passive: return "/passive";
    case InstallMode::quiet: return "/quiet";
    case InstallMode::basic_ui: return "/qb+";
  }
  return "/passive";
}

// Appends `item` to a space-separated list.
void add_item(std::string& list, std::string_view item) {
  if (!list.empty()) list += ' ';
  list += item;
}

}  // namespace

InstallerKind detect_installer_kind(std::span<const unsigned char> bytes) {
  if (starts_with(bytes, {0x50, 0x4B, 0x03, 0x04}) || starts_with(bytes, {0x50, 0x4B, 0x05, 0x06}) ||
      starts_with(bytes, {0x50, 0x4B, 0x07, 0x08}) ||
      starts_with(bytes, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}))
    return InstallerKind::zip;
  if (starts_with(bytes, {0x4D, 0x5A})) return InstallerKind::nsis;
  if (starts_with(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return InstallerKind::msi;
  return InstallerKind::unknown;
}

std::string escape_installer_arg(std::string_view arg) {
  const std::string text = to_valid_utf8(arg);
  const bool quote = text.empty() || text.find_first_of(" \t/") != std::string::npos;

  std::string escaped;
  escaped.reserve(text.size() + 2);
  if (quote) escaped += '"';
  std::size_t backslashes = 0;  // in the run just written
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // A double quote needs every backslash before it doubled plus one of its own.
      if (c == '"') escaped.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    escaped += c;
  }
  if (quote) {
    // Backslashes before the closing quote are doubled so that they stay backslashes.
    escaped.append(backslashes, '\\');
    escaped += '"';
  }
  return escaped;
}

std::string escape_msi_property_value(std::string_view arg) {
  std::string text = to_valid_utf8(arg);
  if (text.empty()) return "\"\"\"\"";
  if (text.find_first_of(" \"") == std::string::npos) return text;

  std::string doubled;
  doubled.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '"')
      doubled += "\"\"\"\"";
    else
      doubled += c;
  }

  const std::size_t equals = doubled.find('=');
  if (doubled.front() == '-' && equals != std::string::npos)
    return doubled.substr(0, equals + 1) + "\"\"" + doubled.substr(equals + 1) + "\"\"";
  return "\"\"" + doubled + "\"\"";
}

std::string nsis_parameters(InstallMode mode, const std::vector<std::string>& forwarded_args,
                            const std::vector<std::string>& installer_args) {
  std::string parameters;
  for (const auto item : nsis_switches(mode)) add_item(parameters, item);
  add_item(parameters, "/UPDATE");
  add_item(parameters, "/ARGS");
  for (const auto& arg : forwarded_args) add_item(parameters, escape_installer_arg(arg));
  for (const auto& arg : installer_args) add_item(parameters, arg);
  return parameters;
}

std::string msi_parameters(std::string_view package_path, InstallMode mode,
                           const std::vector<std::string>& forwarded_args,
                           const std::vector<std::string>& installer_args) {
  std::string parameters = "/i";
  add_item(parameters, package_path);
  add_item(parameters, msi_switch(mode));
  add_item(parameters, "/promptrestart");
  for (const auto& arg : installer_args) add_item(parameters, arg);
  add_item(parameters, "AUTOLAUNCHAPP=True");

  std::string launch_args;
  for (const auto& arg : forwarded_args) add_item(launch_args, escape_msi_property_value(arg));
  add_item(parameters, "LAUNCHAPPARGS=\"" + launch_args + "\"");
  return parameters;
}

std::string msiexec_path(std::optional<std::string_view> systemroot) {
  if (!systemroot || systemroot->empty()) return "msiexec.exe";
  std::string path(*systemroot);
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path + "System32\\msiexec.exe";
}

std::string updater_folder_name(std::string_view product, std::string_view version, std::string_view random6) {
  std::string name;
  name.append(product).append("-").append(version).append("-updater-").append(random6);
  return name;
}

std::string installer_file_name(std::string_view product, std::string_view version, InstallerKind kind) {
  std::string name;
  name.append(product).append("-").append(version).append("-installer");
  if (kind == InstallerKind::nsis) name += ".exe";
  if (kind == InstallerKind::msi) name += ".msi";
  return name;
}

std::string random_suffix() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // sodium_init is idempotent and thread-safe. Its answer changes nothing here: the generator
  // sets itself up on first use in any case, and ends the process if the system has no source
  // of randomness at all.
  [[maybe_unused]] static const int sodium_ready = sodium_init();
  std::string suffix(6, '\0');
  for (auto& c : suffix) c = kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
  return suffix;
}

}  // namespace mavlin::update
