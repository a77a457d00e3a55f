#include "assets/serve_asset.h"

#include <utility>

#include "assets/asset_lookup.h"
#include "assets/content_type.h"
#include "assets/request_path.h"
#include "logging/log.h"

namespace mavlin::assets {

AssetResponse serve_asset(const AssetTable& table, std::string_view request_path) {
  const std::string path = normalize_request_path(request_path);
  auto bytes = lookup_asset(table, path);
  if (!bytes) {
    log::error(kLogTarget, bytes.error());
    const std::string& reason = bytes.error();
    return {500, "text/plain", std::vector<std::uint8_t>(reason.begin(), reason.end())};
  }
  const std::string_view type = content_type(path, bytes.value());
  return {200, std::string(type), std::move(bytes).value()};
}

}  // namespace mavlin::assets
