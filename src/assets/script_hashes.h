#pragma once
// The script hashes kept with the asset table for a content security policy, each in the form
// "'sha256-<base64>'". No policy is configured, so serving does not use them.
//
// Threads: any thread.

#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"

namespace mavlin::assets {

// The global list (every script file of the table) followed by the inline-script hashes of the
// HTML file `html_key`; the latter part is empty when the table has none for that key.
std::vector<std::string> script_hashes(const AssetTable& table, std::string_view html_key);

}  // namespace mavlin::assets
