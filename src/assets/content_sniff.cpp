#include "assets/content_sniff.h"

#include <array>

namespace mavlin::assets {
namespace {

using namespace std::string_view_literals;  // "..."sv keeps the NUL bytes of a signature

// `bytes` found at `offset`.
struct Pattern {
  std::size_t offset = 0;
  std::string_view bytes;
};

// A signature is one pattern, or two when the format has variable bytes between its marks
// (RIFF containers carry their length before the kind).
struct Signature {
  std::string_view type;
  Pattern first;
  Pattern second = {};  // none when empty
};

// Only marks that ordinary text cannot start with by chance: two- and three-letter ones such
// as "BM" (bitmaps), "MZ" (executables) or "ID3" (MP3) would catch text files, so they are left
// out. Where two entries share a prefix the longer, more specific one comes first.
constexpr std::array kSignatures = {
    // Images
    Signature{"image/png", {0, "\x89PNG\r\n\x1A\n"sv}},
    Signature{"image/jpeg", {0, "\xFF\xD8\xFF"sv}},
    Signature{"image/gif", {0, "GIF87a"sv}},
    Signature{"image/gif", {0, "GIF89a"sv}},
    Signature{"image/webp", {0, "RIFF"sv}, {8, "WEBP"sv}},
    Signature{"image/avif", {4, "ftypavif"sv}},  // an ISO media file of brand "avif", before mp4
    Signature{"image/tiff", {0, "II*\x00"sv}},
    Signature{"image/tiff", {0, "MM\x00*"sv}},
    Signature{"image/vnd.microsoft.icon", {0, "\x00\x00\x01\x00"sv}},
    // Audio and video
    Signature{"audio/wav", {0, "RIFF"sv}, {8, "WAVE"sv}},
    Signature{"audio/ogg", {0, "OggS\x00"sv}},
    Signature{"audio/flac", {0, "fLaC"sv}},
    Signature{"video/webm", {0, "\x1A\x45\xDF\xA3"sv}},  // Matroska / EBML header
    Signature{"video/mp4", {4, "ftyp"sv}},               // any other ISO base media file
    // Fonts. WOFF and WOFF2 share one type, the one that web views accept for both.
    Signature{"application/font-woff", {0, "wOFF"sv}},
    Signature{"application/font-woff", {0, "wOF2"sv}},
    Signature{"font/ttf", {0, "\x00\x01\x00\x00\x00"sv}},
    Signature{"font/otf", {0, "OTTO"sv}},
    Signature{"font/collection", {0, "ttcf"sv}},
    // Archives and compressed data
    Signature{"application/zip", {0, "PK\x03\x04"sv}},
    Signature{"application/gzip", {0, "\x1F\x8B\x08"sv}},
    Signature{"application/x-bzip2", {0, "BZh"sv}, {4, "1AY&SY"sv}},  // then the block mark (BCD of pi)
    Signature{"application/x-xz", {0, "\xFD\x37\x7A\x58\x5A\x00"sv}},  // FD "7zXZ" 00
    Signature{"application/zstd", {0, "\x28\xB5\x2F\xFD"sv}},
    Signature{"application/x-7z-compressed", {0, "7z\xBC\xAF\x27\x1C"sv}},
    Signature{"application/vnd.rar", {0, "Rar!\x1A\x07"sv}},
    Signature{"application/x-tar", {257, "ustar"sv}},  // POSIX tar: the mark follows the first name field
    // Documents and code
    Signature{"application/pdf", {0, "%PDF-"sv}},
    Signature{"application/wasm", {0, "\x00" "asm"sv}},
    // A byte-order mark (UTF-8, UTF-16 BE, UTF-16 LE) says "text" and nothing more.
    Signature{"text/plain", {0, "\xEF\xBB\xBF"sv}},
    Signature{"text/plain", {0, "\xFE\xFF"sv}},
    Signature{"text/plain", {0, "\xFF\xFE"sv}},
};

bool matches(std::string_view data, const Pattern& pattern) {
  if (pattern.bytes.empty()) return true;
  return data.size() >= pattern.offset + pattern.bytes.size() &&
         data.substr(pattern.offset, pattern.bytes.size()) == pattern.bytes;
}

// The tags that mark an HTML document when they open it (after white space, any letter case),
// followed by a space or ">": the list that the WHATWG MIME-sniffing standard uses.
constexpr std::array kHtmlOpenings = {
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv, "<DIV"sv, "<FONT"sv, "<TABLE"sv,
    "<A"sv,             "<STYLE"sv, "<TITLE"sv, "<B"sv,    "<BODY"sv,   "<BR"sv, "<P"sv,   "<!--"sv,
};

constexpr bool is_white_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

constexpr char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_with_ignoring_case(std::string_view data, std::string_view upper_prefix) {
  if (data.size() < upper_prefix.size()) return false;
  for (std::size_t i = 0; i < upper_prefix.size(); ++i)
    if (to_upper(data[i]) != upper_prefix[i]) return false;
  return true;
}

std::optional<std::string_view> sniff_markup(std::string_view data) {
  while (!data.empty() && is_white_space(data.front())) data.remove_prefix(1);
  for (const auto opening : kHtmlOpenings) {
    if (!starts_with_ignoring_case(data, opening) || data.size() == opening.size()) continue;
    const char next = data[opening.size()];
    if (next == ' ' || next == '>') return "text/html";
  }
  if (data.starts_with("<?xml"sv)) return "text/xml";
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes) {
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (const auto& signature : kSignatures)
    if (matches(data, signature.first) && matches(data, signature.second)) return signature.type;
  return sniff_markup(data);
}

}  // namespace mavlin::assets
