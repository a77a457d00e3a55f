/*
 * Turns the bytes of a downloaded update into a program path and a parameter string, without
 * starting anything. The kind detected from the bytes decides the route: a zip is unpacked and
 * searched for its installer, other recognised bytes are written out as one file. Both routes end
 * with an installer path inside a newly made folder and a kind that picks the launch form.
 */
#include "update/windows_install.h"

#include <fstream>
#include <system_error>
#include <vector>

#include "common/ascii_text.h"
#include "common/path_text.h"
#include "update/installer_params.h"
#include "update/zip_extract.h"

namespace mavlin::update {
namespace {

// Makes one level only, so `root` must exist already. A folder that is already there is a failure,
// so two runs never share one.
Result<std::filesystem::path> make_folder(const std::filesystem::path& root, const PendingUpdate& update) {
  const auto folder = root / updater_folder_name(update.product_name, update.version, random_suffix());
  std::error_code error;
  if (!std::filesystem::create_directory(folder, error)) {
    // `create_directory` answers false without an error when the folder exists; without this line
    // the message would describe success.
    if (!error) error = std::make_error_code(std::errc::file_exists);
    return fail(error.message());
  }
  return folder;
}

Result<void> write_file(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(std::error_code(errno, std::generic_category()).message());
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return fail(std::error_code(errno, std::generic_category()).message());
  return {};
}

// `first_installer_entry` yields just .exe or .msi names, so whatever is not .msi is taken as
// NSIS.
InstallerKind kind_by_extension(const std::filesystem::path& path) {
  const auto extension = to_lower_ascii(path.extension().string());
  return extension == ".msi" ? InstallerKind::msi : InstallerKind::nsis;
}

}  // namespace

Result<InstallerLaunch> prepare_windows_install(const PendingUpdate& update, std::span<const unsigned char> bytes,
                                                const std::filesystem::path& temp_root,
                                                std::optional<std::string_view> systemroot) {
  auto kind = detect_installer_kind(bytes);
  if (kind == InstallerKind::unknown) return fail(std::string(kInvalidUpdaterFormat));

  auto folder = make_folder(temp_root, update);
  if (!folder) return fail(folder.error());
  std::filesystem::path installer;
  if (kind == InstallerKind::zip) {
    auto extracted = extract_zip(bytes, folder.value());
    if (!extracted) return fail(extracted.error());
    auto found = first_installer_entry(folder.value());
    if (!found) return fail(found.error());
    installer = found.value();
    // Replaces `zip` by the kind of the file found, because the launch choice below tells MSI from
    // everything else.
    kind = kind_by_extension(installer);
  } else {
    installer = folder.value() / installer_file_name(update.product_name, update.version, kind);
    if (auto written = write_file(installer, bytes); !written) return fail(written.error());
  }

  // Drops the first argument: {"app", "--x"} forwards {"--x"}. An empty list has no `begin() + 1`,
  // so it starts at `end()` and forwards nothing.
  const std::vector<std::string> forwarded(update.arguments.empty() ? update.arguments.end() : update.arguments.begin() + 1,
                                           update.arguments.end());
  const auto& config = update.config;
  // The package path is quoted: the temporary folder lies in the user's profile, whose name
  // may hold spaces. A Windows path cannot hold a double quote, so nothing inside needs escaping.
  if (kind == InstallerKind::msi)
    return InstallerLaunch{msiexec_path(systemroot), msi_parameters("\"" + utf8_of(installer) + "\"",
                                                                    config.install_mode, forwarded, config.installer_args)};
  return InstallerLaunch{utf8_of(installer), nsis_parameters(config.install_mode, forwarded, config.installer_args)};
}

}  // namespace mavlin::update
