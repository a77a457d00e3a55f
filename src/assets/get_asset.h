#pragma once
// Reading one file of the asset table: its bytes, decompressed.
//
// Threads: any thread; every call decompresses into a buffer of its own.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"

namespace mavlin::assets {

// The decompressed bytes of the entry with exactly this key, in a freshly allocated buffer.
// Nothing when the key is absent or its value is not one complete, valid Brotli stream.
// Nothing is cached: each call decompresses anew.
std::optional<std::vector<std::uint8_t>> get_asset(const AssetTable& table, std::string_view key);

}  // namespace mavlin::assets
