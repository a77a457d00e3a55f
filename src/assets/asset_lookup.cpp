#include "assets/asset_lookup.h"

#include <string>

#include "assets/get_asset.h"
#include "logging/log.h"

namespace mavlin::assets {

Result<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table, std::string_view path) {
  const std::string name(path);
  if (auto bytes = get_asset(table, "/" + name)) return std::move(*bytes);

  const std::string not_found = "Asset `" + name + "` not found; fallback to ";
  log::debug(kLogTarget, not_found + name + ".html");
  if (auto bytes = get_asset(table, "/" + name + ".html")) return std::move(*bytes);

  log::debug(kLogTarget, not_found + name + "/index.html");
  if (auto bytes = get_asset(table, "/" + name + "/index.html")) return std::move(*bytes);

  log::debug(kLogTarget, not_found + "index.html");
  if (auto bytes = get_asset(table, "/index.html")) return std::move(*bytes);

  return fail("Asset `" + name + "` not found, and no fallback could be served either");
}

}  // namespace mavlin::assets
