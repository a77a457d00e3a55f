#include "assets/serve_asset.h"

#include <utility>

#include "assets/asset_lookup.h"
#include "assets/content_type.h"
#include "assets/request_path.h"
#include "logging/log.h"

namespace mavlin::assets {

AssetResponse serve_asset(const AssetTable& table, std::string_view request_path) {
  const std::string path = normalize_request_path(request_path);
  auto found = lookup_asset(table, path);
  if (!found) {
    log::error(kLogTarget, found.error());
    const std::string& reason = found.error();
    return {500, "text/plain", std::vector<std::uint8_t>(reason.begin(), reason.end())};
  }
  auto& asset = found.value();
  // The file served decides its type: its key is the requested path when that named a file,
  // and the fallback's own key (an ".html" page) when not, so "/x.svg" answered with the page
  // document is "text/html", not "image/svg+xml".
  const std::string_view type = content_type(std::string_view(asset.key).substr(1), asset.bytes);
  return {200, std::string(type), std::move(asset.bytes)};
}

}  // namespace mavlin::assets
