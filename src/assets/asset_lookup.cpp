/*
 * Each candidate key goes through one lambda that pairs the bytes with the key that produced them,
 * so the first hit returns at once and tells the caller which entry was served.
 */
#include "assets/asset_lookup.h"

#include <optional>
#include <string>

#include "assets/get_asset.h"
#include "logging/log.h"

namespace mavlin::assets {

Result<FoundAsset> lookup_asset(const AssetTable& table, std::string_view path) {
  const std::string name(path);
  auto found = [&](std::string key) -> std::optional<FoundAsset> {
    auto bytes = get_asset(table, key);
    if (!bytes) return std::nullopt;
    // The key is moved only after get_asset has used it.
    return FoundAsset{std::move(key), std::move(*bytes)};
  };
  // Keys start with "/" but `path` must not: "/about" would look up "//about".
  if (auto asset = found("/" + name)) return std::move(*asset);

  const std::string not_found = "Asset `" + name + "` not found; fallback to ";
  log::debug(kLogTarget, not_found + name + ".html");
  if (auto asset = found("/" + name + ".html")) return std::move(*asset);

  log::debug(kLogTarget, not_found + name + "/index.html");
  if (auto asset = found("/" + name + "/index.html")) return std::move(*asset);

  log::debug(kLogTarget, not_found + "index.html");
  if (auto asset = found("/index.html")) return std::move(*asset);

  // Reached only when "/index.html" itself yields nothing.
  return fail("Asset `" + name + "` not found, and no fallback could be served either");
}

}  // namespace mavlin::assets
