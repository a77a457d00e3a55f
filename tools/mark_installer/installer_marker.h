#pragma once
// Finds and writes the installer-kind marker of a built executable (see
// src/config/installer_kind.h): the 16-byte section ".mvlnmrk" holds the address of a
// three-letter text and its length; the packaging step writes the kind's code over the
// placeholder "XXX" and changes nothing else in the file.
//
// Executables: 64-bit little-endian ELF. Other formats are refused with a message.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace mavlin::packaging {

struct MarkerPlace {
  std::uint64_t text_offset;    // file offset of the three letters
  std::uint64_t length_offset;  // file offset of the length word
  std::uint64_t length;         // the length word's value (3 in a build of ours)
};

// Where the marker of the executable held in `bytes` is.
Result<MarkerPlace> find_marker(const std::vector<char>& bytes);

// The three letters the marker of the executable at `path` holds now ("XXX" unmarked).
Result<std::string> read_marker(const std::filesystem::path& path);

// Writes `code` ("DEB", "RPM", "APP", "MSI" or "NSS") into the marker of the executable at
// `path`, in place.
Result<void> write_marker(const std::filesystem::path& path, std::string_view code);

}  // namespace mavlin::packaging
