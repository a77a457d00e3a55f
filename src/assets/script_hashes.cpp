/*
 * Copies the matching hashes out of the constant table into strings the caller owns.
 */
#include "assets/script_hashes.h"

#include <algorithm>

namespace mavlin::assets {

std::vector<std::string> script_hashes(const AssetTable& table, std::string_view html_key) {
  std::vector<std::string> hashes(table.global_script_hashes.begin(), table.global_script_hashes.end());
  const auto& pages = table.page_script_hashes;
  const auto page = std::lower_bound(pages.begin(), pages.end(), html_key,
                                     [](const PageScriptHashes& p, std::string_view k) { return p.html_key < k; });
  // lower_bound gives the first key not below html_key, which may be a later page's, so equality
  // is checked before its hashes are added.
  if (page != pages.end() && page->html_key == html_key)
    hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
  return hashes;
}

}  // namespace mavlin::assets
