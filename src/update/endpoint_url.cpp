/*
 * Checks and normalises URLs through libcurl's URL parser, and fills endpoint templates with the
 * version, system and processor. Parsing copies the text into a URL handle, then reads back the
 * whole URL and its scheme; a failure at any step becomes an error that quotes the input.
 * Substitution is plain text replacement and validates nothing. The platform names are fixed when
 * the program is compiled.
 */
#include "update/endpoint_url.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <utility>

namespace mavlin::update {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

Error url_error(std::string_view text, CURLUcode code) {
  return fail("invalid URL `" + std::string(text) + "`: " + curl_url_strerror(code));
}

Result<std::string> url_part(CURLU* handle, CURLUPart part, std::string_view text) {
  char* raw = nullptr;
  const CURLUcode code = curl_url_get(handle, part, &raw, 0);
  // libcurl allocates the string, so it is owned before the code is checked and freed on every
  // return; after a failure the pointer is null and nothing is freed.
  std::unique_ptr<char, CurlStringDeleter> owned(raw);
  if (code != CURLUE_OK) return url_error(text, code);
  return std::string(raw);
}

// The search resumes behind the inserted text, so a value that contains `from` is not expanded
// again and the loop ends. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

Result<ParsedUrl> parse_url(std::string_view text) {
  // The parser reads a C string: a NUL inside the text would silently cut it short.
  if (text.find('\0') != std::string_view::npos) return url_error(text, CURLUE_MALFORMED_INPUT);
  std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
  if (!handle) return url_error(text, CURLUE_OUT_OF_MEMORY);
  const std::string terminated(text);
  // The flag admits schemes libcurl cannot transfer; text without a scheme still fails, because no
  // default scheme is requested.
  if (const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, terminated.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK)
    return url_error(text, code);
  auto normalised = url_part(handle.get(), CURLUPART_URL, text);
  if (!normalised) return fail(normalised.error());
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME, text);
  if (!scheme) return fail(scheme.error());
  return ParsedUrl{std::move(normalised).value(), std::move(scheme).value()};
}

Result<std::string> parse_absolute_url(std::string_view text) {
  auto parsed = parse_url(text);
  if (!parsed) return fail(parsed.error());
  return std::move(parsed.value().normalised);
}

std::string encode_version_for_url(std::string_view version_text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(version_text.size());
  for (const char c : version_text) {
    // Plain char may be signed, so the comparisons and the shift need the unsigned value. "+" is
    // 0x2B: the digits at 2 and 11 give "%2B", so "1.0+5" becomes "1.0%2B5".
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || byte == '+') {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

std::string substitute_placeholders(std::string_view url, std::string_view encoded_version, std::string_view target,
                                    std::string_view arch) {
  const std::array<std::pair<std::string_view, std::string_view>, 6> replacements = {{
      {"%7B%7Bcurrent_version%7D%7D", encoded_version},
      {"%7B%7Btarget%7D%7D", target},
      {"%7B%7Barch%7D%7D", arch},
      {"{{current_version}}", encoded_version},
      {"{{target}}", target},
      {"{{arch}}", arch},
  }};
  std::string result(url);
  // Each pass scans the whole result, including values put in by earlier passes, so the order
  // matters if a value itself contains a later placeholder.
  for (const auto& [placeholder, value] : replacements) replace_all(result, placeholder, value);
  return result;
}

std::string_view update_target() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#else
#error "no update target name for this operating system"
#endif
}

std::string_view update_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__) || defined(_M_ARM)
  return "armv7";
#else
#error "no update architecture name for this processor"
#endif
}

std::string platform_key() { return std::string(update_target()) + "-" + std::string(update_arch()); }

}  // namespace mavlin::update
