#pragma once
// The content type of a file served from the asset table.
//
// Threads: any thread; pure functions.

#include <cstdint>
#include <span>
#include <string_view>

namespace mavlin::assets {

// Chosen from the path of the file served (without its leading "/"; serve_asset passes the key
// it found, so a fallback goes by the fallback's own name) and its bytes: a path ending in
// ".svg" goes by its extension; otherwise the bytes' signature decides unless it names nothing
// or only "text/plain"; otherwise the extension.
std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes);

// The type for the extension of `path`, the text after its last "." (case matters): the fixed
// table for the page's kinds of file, "application/octet-stream" for no extension and
// "text/html" for any extension not in the table.
std::string_view content_type_for_extension(std::string_view path);

}  // namespace mavlin::assets
