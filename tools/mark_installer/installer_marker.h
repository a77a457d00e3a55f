#pragma once
// Finds and writes the installer-kind marker of a built executable (see
// src/config/installer_kind.h): the 16-byte section ".mvlnmrk" holds the address of a
// three-letter text and its length; the packaging step writes the kind's code over the
// placeholder "XXX" and changes nothing else in the file.
//
// Executables: 64-bit little-endian ELF (Linux) and PE (Windows). In both the section is found
// in the section table by its name and the address is turned into a file offset through the
// section that holds it (for PE, after taking off the image base). Other formats are refused
// with a message.
//
// Threads: any; nothing is shared.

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
