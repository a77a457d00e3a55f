#pragma once
// Recognising a file's kind from its first bytes (its signature, or "magic number").
//
// Threads: any thread; pure function.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace mavlin::assets {

// The content type that the bytes' signature names, or nothing when none fits. HTML documents
// are recognised by their first tag, WOFF and WOFF2 fonts both as "application/font-woff", and a
// Unicode byte-order mark alone as "text/plain".
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);

}  // namespace mavlin::assets
