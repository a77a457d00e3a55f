#include "assets/content_type.h"

#include <utility>

#include "assets/content_sniff.h"

namespace mavlin::assets {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kOctetStream = "application/octet-stream";

constexpr std::pair<std::string_view, std::string_view> kExtensionTypes[] = {
    {"css"sv, "text/css"sv},
    {"less"sv, "text/css"sv},
    {"sass"sv, "text/css"sv},
    {"styl"sv, "text/css"sv},
    {"csv"sv, "text/csv"sv},
    {"html"sv, "text/html"sv},
    {"ico"sv, "image/vnd.microsoft.icon"sv},
    {"js"sv, "text/javascript"sv},
    {"mjs"sv, "text/javascript"sv},
    {"json"sv, "application/json"sv},
    {"jsonld"sv, "application/ld+json"sv},
    {"mp4"sv, "video/mp4"sv},
    {"rtf"sv, "application/rtf"sv},
    {"svg"sv, "image/svg+xml"sv},
    {"txt"sv, "text/plain"sv},
    {"bin"sv, kOctetStream},
};

}  // namespace

std::string_view content_type_for_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  // A name that ends in "." has nothing after it, the same as no extension.
  if (dot == std::string_view::npos || dot + 1 == path.size()) return kOctetStream;
  const auto extension = path.substr(dot + 1);
  for (const auto& [known, type] : kExtensionTypes)
    if (known == extension) return type;
  // Every file the page build writes has an extension of the table; anything else is treated
  // as a document of the single-page application.
  return "text/html";
}

std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes) {
  // SVG is XML text that a signature cannot tell from other markup; its extension is reliable.
  if (path.ends_with(".svg")) return content_type_for_extension(path);
  if (const auto sniffed = sniff_content_type(bytes); sniffed && *sniffed != "text/plain") return *sniffed;
  return content_type_for_extension(path);
}

}  // namespace mavlin::assets
