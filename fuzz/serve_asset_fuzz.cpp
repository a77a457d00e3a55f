// Page serving over the unit tests' fixture page (tests/assets/fixture): any bytes as the path
// part of a request. The fixture has an index.html, so every path is answered with status 200
// and some content type, through the fallbacks if need be.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "assets/get_asset.h"
#include "assets/serve_asset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto& table = mavlin::assets::embedded_assets();

  const auto response = mavlin::assets::serve_asset(table, path);
  if (response.status != 200 || response.content_type.empty()) {
    std::fprintf(stderr, "serve_asset answered %d \"%s\" for a path of %zu bytes\n", response.status,
                 response.content_type.c_str(), size);
    std::abort();
  }
  // The raw bytes as a table key too: the bisection must cope with any key, and every key of
  // the table starts with "/".
  if (const auto bytes = mavlin::assets::get_asset(table, path); bytes && !path.starts_with('/')) std::abort();
  return 0;
}
