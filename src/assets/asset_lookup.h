#pragma once
// Finding the file that answers a request path, with the fallbacks that let every route of the
// single-page application load the page document.
//
// Threads: any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"
#include "common/result.h"

namespace mavlin::assets {

// The log target of page serving.
inline constexpr std::string_view kLogTarget = "mavlin::shell::assets";

// The decompressed bytes for `path`, a path as normalize_request_path() gives it ("index.html",
// "assets/app.js"). Tries, in order, "/{path}", "/{path}.html", "/{path}/index.html" and
// "/index.html", and writes a debug record before each fallback:
//   Asset `{path}` not found; fallback to {path}.html
//   Asset `{path}` not found; fallback to {path}/index.html
//   Asset `{path}` not found; fallback to index.html
// An entry that does not decompress counts as absent. Fails when none of the four is found.
struct FoundAsset {
  std::string key;  // the entry served: "/{path}" or one of its fallbacks
  std::vector<std::uint8_t> bytes;
};
Result<FoundAsset> lookup_asset(const AssetTable& table, std::string_view path);

}  // namespace mavlin::assets
