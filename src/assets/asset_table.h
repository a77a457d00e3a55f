#pragma once
// The asset table: every file of the built page, Brotli-compressed and compiled into the
// executable as constant data by tools/embed_assets, with the script hashes kept for a content
// security policy. Each executable links exactly one generated table (the app's page, a test
// page, the unit tests' fixture) and reaches it through embedded_assets().
//
// Threads: everything here is constant; any thread may read it without a lock.

#include <cstdint>
#include <span>
#include <string_view>

namespace mavlin::assets {

// One file of the page. The key is "/" + the file's path inside the page folder, with "/" as
// separator ("/index.html", "/assets/index-DID_EhlU.js"); keys compare byte for byte.
struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;  // the file's bytes as one complete Brotli stream
};

// The hashes of the inline scripts of one HTML file, each as "'sha256-<base64>'".
struct PageScriptHashes {
  std::string_view html_key;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  // Sorted by key in byte order, no key twice: lookups search it by bisection.
  std::span<const AssetEntry> entries;
  // "'sha256-<base64 of the SHA-256 of the uncompressed bytes>'" of every script file, in key order.
  std::span<const std::string_view> global_script_hashes;
  // Sorted by html_key in byte order.
  std::span<const PageScriptHashes> page_script_hashes;
};

// The entry whose key is exactly `key`, or nullptr.
const AssetEntry* find_entry(const AssetTable& table, std::string_view key);

// The table of the page this executable serves. Defined by the source file that
// tools/embed_assets generates; cmake/EmbedAssets.cmake builds it into a library of its own.
const AssetTable& embedded_assets();

}  // namespace mavlin::assets
