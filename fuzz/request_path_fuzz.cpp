// The request-path normaliser: any bytes as the path part of a request to the page's origin.
// Its promises: the result is valid UTF-8 and never empty, at most three bytes come out for
// each byte that goes in (one U+FFFD at worst), and valid UTF-8 without "%" decodes to itself.
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/request_path.h"

namespace {

// GLib's validator refuses NUL, which UTF-8 allows ("%00" decodes to it): checked piece by piece.
bool valid_utf8(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    if (!g_utf8_validate_len(text.data() + start, end - start, nullptr)) return false;
    start = end + 1;
  }
  return true;
}

[[noreturn]] void fault(const char* what, std::string_view input, std::string_view output) {
  std::fprintf(stderr, "request path fault: %s\ninput (%zu bytes), output (%zu bytes): %.*s\n", what, input.size(),
               output.size(), static_cast<int>(std::min<std::size_t>(output.size(), 400)), output.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string decoded = mavlin::assets::percent_decode(input);
  if (!valid_utf8(decoded)) fault("percent_decode gave ill-formed UTF-8", input, decoded);
  if (decoded.size() > 3 * input.size()) fault("percent_decode grew more than a U+FFFD per byte", input, decoded);
  if (input.find('%') == std::string_view::npos && valid_utf8(input) && decoded != input)
    fault("valid UTF-8 without escapes changed", input, decoded);

  const std::string path = mavlin::assets::normalize_request_path(input);
  if (path.empty()) fault("normalize_request_path gave an empty path", input, path);
  if (!valid_utf8(path)) fault("normalize_request_path gave ill-formed UTF-8", input, path);
  return 0;
}
