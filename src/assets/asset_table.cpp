#include "assets/asset_table.h"

#include <algorithm>

namespace mavlin::assets {

const AssetEntry* find_entry(const AssetTable& table, std::string_view key) {
  // string_view compares through char_traits<char>, i.e. as unsigned bytes, the same order in
  // which tools/embed_assets sorts the keys.
  const auto entry = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                                      [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (entry == table.entries.end() || entry->key != key) return nullptr;
  return &*entry;
}

}  // namespace mavlin::assets
