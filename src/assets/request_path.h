#pragma once
// Turning the path part of a request to the page's origin into the path that is looked up in
// the asset table (without its leading "/").
//
// Threads: any thread; pure functions.

#include <string>
#include <string_view>

namespace mavlin::assets {

// "%" followed by two hexadecimal digits (either case) becomes that byte; every other byte,
// a "%" without two digits after it included, stays as it is. The bytes are then read as UTF-8,
// and each ill-formed part (a lone byte that starts no sequence, or a lead byte with the
// continuation bytes that fit it before the sequence breaks off) becomes one U+FFFD, as Unicode
// recommends and WHATWG's decoder does; the result is valid UTF-8.
std::string percent_decode(std::string_view text);

// In this order: one trailing "/" removed, percent-decoded, one leading "/" removed, and an
// empty result replaced by "index.html". "/" -> "index.html", "/assets/a.js/" -> "assets/a.js".
std::string normalize_request_path(std::string_view path);

}  // namespace mavlin::assets
