/*
 * Pins down how a content type is chosen from a path, from the leading bytes, and from both
 * together. The first test covers the extension lookup alone, the next three the byte sniffing,
 * and the last the order in which the combined function consults them. Most are tables whose loop
 * prints the failing input, so a new rule usually needs just a new row.
 */
#include "assets/content_type.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "assets/content_sniff.h"

namespace mavlin::assets {
namespace {

using namespace std::string_view_literals;

// Views the text without copying, so the text must outlive the span; the string literals used here
// do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Two fallbacks are kept apart: no dot or nothing after it gives "application/octet-stream", while
// an unlisted extension gives "text/html". Matching is case-sensitive, and "a.js.map" is looked up
// by "map" alone.
TEST(ContentTypeForExtensionTest, Table) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"favicon.ico", "image/vnd.microsoft.icon"},
      {"assets/a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      {"a.bin", "application/octet-stream"},
      {"LICENSE", "application/octet-stream"},
      {"a.", "application/octet-stream"},
      // Any other extension, whatever the file is.
      {"a.woff2", "text/html"},
      {"a.png", "text/html"},
      {"a.jsx", "text/html"},
      {"a.js.map", "text/html"},
      {"a.CSS", "text/html"},
      // The text after the last "." of the whole path, even across a "/".
      {"v1.2/readme", "text/html"},
      {".js", "text/javascript"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for_extension(path), type) << path;
}

// The `sv` suffix keeps embedded zero bytes: as a plain literal, "\0asm" would become an empty
// view. Some literals are split because a hex escape swallows every hex digit after it, so "\x1C"
// directly followed by "ftyp" would take in the "f". The RIFF and "ftyp" rows share their opening
// and differ in the name at byte 8, so the opening alone must not decide.
TEST(SniffContentTypeTest, Signatures) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"sv, "image/png"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"sv, "image/jpeg"},
      {"GIF89a\x01\0\x01\0"sv, "image/gif"},
      {"GIF87a"sv, "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "sv, "image/webp"},
      {"RIFF\x24\0\0\0WAVEfmt "sv, "audio/wav"},
      {"RIFF\x24\0\0\0AVI LIST"sv, std::nullopt},
      {"\0\0\0\x1C" "ftypavif\0\0\0\0"sv, "image/avif"},
      {"\0\0\0\x18" "ftypisom\0\0\x02\0"sv, "video/mp4"},
      {"\0\0\x01\0\x01\0\x10\x10"sv, "image/vnd.microsoft.icon"},
      {"wOFF\0\x01\0\0"sv, "application/font-woff"},
      {"wOF2\0\x01\0\0"sv, "application/font-woff"},
      {"\0\x01\0\0\0\x0F\0\x80"sv, "font/ttf"},
      {"OTTO\0\x0B\0\x80"sv, "font/otf"},
      {"PK\x03\x04\x14\0"sv, "application/zip"},
      {"\x1F\x8B\x08\0"sv, "application/gzip"},
      {"BZh91AY&SY"sv, "application/x-bzip2"},
      {"BZh is not bzip2"sv, std::nullopt},
      {"\xFD" "7zXZ\0\0"sv, "application/x-xz"},
      {"%PDF-1.7\n"sv, "application/pdf"},
      {"\0asm\x01\0\0\0"sv, "application/wasm"},
      {"\xEF\xBB\xBF" "const a = 1;"sv, "text/plain"},
      {"\xFF\xFE" "a\0"sv, "text/plain"},
      // Cut short before the signature ends.
      {"\x89PN"sv, std::nullopt},
      {"wOF"sv, std::nullopt},
      {""sv, std::nullopt},
      // Ordinary text.
      {"export const a = 1;\n"sv, std::nullopt},
      {"{\"a\": 1}"sv, std::nullopt},
      {"body{margin:0}"sv, std::nullopt},
      {"BMW"sv, std::nullopt},
  };
  for (const auto& [data, type] : cases) EXPECT_EQ(sniff_content_type(bytes_of(data)), type) << data;
}

TEST(SniffContentTypeTest, TarMarkSitsAfterTheFirstNameField) {
  std::vector<std::uint8_t> header(512, 0);
  const std::string_view mark = "ustar";
  // The five letters fill bytes 257 to 261 of the header.
  std::copy(mark.begin(), mark.end(), header.begin() + 257);
  EXPECT_EQ(sniff_content_type(header), "application/x-tar");
  // Keeps bytes 0 to 260, so just "usta" remains: the longest input that must still be rejected.
  header.resize(261);  // the mark cut short
  EXPECT_EQ(sniff_content_type(header), std::nullopt);
}

// Shows that leading whitespace is skipped and that letter case does not matter. "<br/>" guards
// against matching "<b" as a mere prefix, and "<html" shows that the end of the input does not
// close a tag name.
TEST(SniffContentTypeTest, MarkupOpenings) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"<!doctype html>\n<html>", "text/html"},
      {"<!DOCTYPE HTML PUBLIC", "text/html"},
      {" \t\r\n\f<html lang=\"en\">", "text/html"},
      {"<HEAD>", "text/html"},
      {"<script>", "text/html"},
      {"<p>text", "text/html"},
      {"<b>bold", "text/html"},
      {"<a href=x>", "text/html"},
      {"<!-- note -->", "text/html"},
      {"<?xml version=\"1.0\"?>", "text/xml"},
      // A tag name must end with a space or ">".
      {"<br/>", std::nullopt},
      {"<pre>", std::nullopt},
      {"<bogus>", std::nullopt},
      {"<html", std::nullopt},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">", std::nullopt},
      {"text <html>", std::nullopt},
  };
  for (const auto& [data, type] : cases) EXPECT_EQ(sniff_content_type(bytes_of(data)), type) << data;
}

// Several rows set the two sources against each other, so swapping the order of the steps breaks
// them. "logo.svg" with a doctype would sniff as "text/html", yet the extension wins;
// "picture.txt" with PNG bytes goes the other way. The script with a byte order mark sniffs as
// "text/plain", which is too vague to override ".js".
TEST(ContentTypeTest, SvgExtensionThenSignatureThenExtension) {
  struct Case {
    std::string_view path;
    // May be empty, as in the "notes.txt" row, where the extension alone has to answer.
    std::string_view bytes;
    std::string_view type;
  };
  const Case cases[] = {
      // ".svg" goes by its extension, whatever the content looks like.
      {"logo.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
      {"logo.svg", "<!doctype html>", "image/svg+xml"},
      // A signature beats the extension...
      {"assets/font.woff2", "wOF2\0\x01\0\0"sv, "application/font-woff"},
      {"picture.txt", "\x89PNG\r\n\x1A\n"sv, "image/png"},
      {"assets/index.css", "<!doctype html>\n<html>", "text/html"},
      {"settings", "<!doctype html>", "text/html"},
      // ...unless it only says "text/plain", or nothing.
      {"assets/app.js", "\xEF\xBB\xBF" "export {}"sv, "text/javascript"},
      {"assets/app.js", "export {}", "text/javascript"},
      {"assets/app.css", "body{}", "text/css"},
      {"data.bin", "\x01\x02", "application/octet-stream"},
      {"notes.txt", "", "text/plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type(c.path, bytes_of(c.bytes)), c.type) << c.path;
}

}  // namespace
}  // namespace mavlin::assets
