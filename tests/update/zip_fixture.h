#pragma once
// Zip archives made at test time with libzip, malicious names and special entries included,
// answered as the bytes a download would hold.

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"

namespace mavlin::update::testing {

struct ZipItem {
  enum class Kind { file, folder, symlink, fifo };
  std::string name;
  std::string content;  // a file's bytes, or a link's target
  Kind kind = Kind::file;
  std::uint32_t unix_mode = 0;  // permission bits recorded for a file (0: none recorded)
  bool stored = false;          // keep the bytes uncompressed, so a test can find and damage them
};

inline std::vector<unsigned char> make_zip(const std::vector<ZipItem>& items) {
  const mavlin::testing::TempFolder scratch;
  const std::filesystem::path file = scratch.path() / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + zip_strerror(archive));
  };
  for (const auto& item : items) {
    if (item.kind == ZipItem::Kind::folder) {
      check(zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8) >= 0, "zip_dir_add " + item.name);
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, item.content.data(), item.content.size(), 0);
    check(source != nullptr, "zip_source_buffer");
    const zip_int64_t index = zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) zip_source_free(source);
    check(index >= 0, "zip_file_add " + item.name);
    const auto at = static_cast<zip_uint64_t>(index);
    if (item.stored) check(zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) == 0, "zip_set_file_compression");
    std::uint32_t mode = 0;
    if (item.kind == ZipItem::Kind::symlink) mode = 0120777;
    if (item.kind == ZipItem::Kind::fifo) mode = 0010644;
    if (item.kind == ZipItem::Kind::file && item.unix_mode != 0) mode = 0100000 | item.unix_mode;
    if (mode != 0)
      check(zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, mode << 16) == 0,
            "zip_file_set_external_attributes");
  }
  check(zip_close(archive) == 0, "zip_close");

  std::ifstream in(file, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces every occurrence of `from` in `bytes` by `to` (same length): names are stored as
// they are, so this renames entries behind the writer's back, e.g. into duplicates.
inline void replace_bytes(std::vector<unsigned char>& bytes, std::string_view from, std::string_view to) {
  if (from.size() != to.size()) throw std::logic_error("replace_bytes needs equal lengths");
  for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), from.begin(), from.end())) != bytes.end();)
    at = std::copy(to.begin(), to.end(), at);
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace mavlin::update::testing
