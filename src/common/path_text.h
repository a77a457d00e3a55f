#pragma once
// Paths to and from UTF-8 text. path::string() gives the system's narrow encoding, which on
// Windows is the ANSI code page, not UTF-8: a user folder such as C:\Users\José would come out
// mangled. Everything this program hands on as text (arguments, the installer's path, archive
// names) goes through these instead.
//
// Threads: any.

#include <filesystem>
#include <string>
#include <string_view>

namespace mavlin {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// With the system's own separators.
inline std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// With forward slashes on every system.
inline std::string generic_utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace mavlin
