#pragma once
// The one entry point of the window shell for requests to the page's own origin.
//
// Threads: any thread; the table is constant and each call builds its own response.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"

namespace mavlin::assets {

struct AssetResponse {
  int status;                      // 200, or 500 when nothing could be served
  std::string content_type;        // e.g. "text/javascript"
  std::vector<std::uint8_t> body;  // the decompressed file; on 500 the English reason
};

// Answers the path part of a request (no query or fragment; still percent-encoded): the path is
// normalised (normalize_request_path), looked up with its fallbacks (lookup_asset) and typed
// (content_type) by the file actually served: the requested path when it named a file, the
// fallback's key otherwise (so a missing "/x.svg" answered with the page document is
// "text/html"). When no file and no fallback can be served the failure is logged at error
// level and the answer is status 500 with a "text/plain" reason. No policy header is involved:
// the page runs without a content security policy.
AssetResponse serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace mavlin::assets
