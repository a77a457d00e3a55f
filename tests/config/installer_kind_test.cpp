// The installer-kind marker: the rule that names a kind, and the marker in a built executable,
// patched as the packaging step patches it (by the section table, following the text's
// address to its place in the file), in copies of installer_kind_probe.
#include "config/installer_kind.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_app.h"
#include "support/temp_folder.h"

namespace mavlin::config {
namespace {

TEST(InstallerKind, CodesAndTheirNames) {
  struct Case {
    const char* letters;
    std::uint64_t length;
    const char* name;  // nullptr: unknown
  };
  const Case cases[] = {
      {"DEB", 3, "deb"}, {"RPM", 3, "rpm"},  {"APP", 3, "appimage"}, {"MSI", 3, "msi"},
      {"NSS", 3, "nsis"}, {"XXX", 3, nullptr}, {"nss", 3, nullptr},    {"ABC", 3, nullptr},
      {"NSS", 2, nullptr}, {"NSS", 4, nullptr}, {"NSS", 0, nullptr},
  };
  for (const auto& c : cases) {
    const auto kind = installer_kind_of(c.letters, c.length);
    EXPECT_EQ(kind ? std::string(installer_kind_name(*kind)) : std::string("null"), c.name ? c.name : "null")
        << c.letters << "/" << c.length;
  }
}

TEST(InstallerKind, AnUnmarkedBuildNamesNoKind) { EXPECT_FALSE(installer_kind().has_value()); }

// The parts of an ELF file the packaging step needs.
class ElfFile {
 public:
  explicit ElfFile(const std::filesystem::path& path) : path_(path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), {});
  }

  // The file offset of the named section, and its size.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> section(std::string_view name) const {
    const auto header = read<Elf64_Ehdr>(0);
    const auto names = read<Elf64_Shdr>(header.e_shoff + header.e_shstrndx * sizeof(Elf64_Shdr));
    for (unsigned i = 0; i < header.e_shnum; ++i) {
      const auto entry = read<Elf64_Shdr>(header.e_shoff + i * sizeof(Elf64_Shdr));
      const char* entry_name = reinterpret_cast<const char*>(bytes_.data() + names.sh_offset + entry.sh_name);
      if (entry_name == name) return std::pair{entry.sh_offset, entry.sh_size};
    }
    return std::nullopt;
  }

  // The file offset of a virtual address, through the section that holds it.
  std::optional<std::uint64_t> offset_of(std::uint64_t address) const {
    const auto header = read<Elf64_Ehdr>(0);
    for (unsigned i = 0; i < header.e_shnum; ++i) {
      const auto entry = read<Elf64_Shdr>(header.e_shoff + i * sizeof(Elf64_Shdr));
      if (entry.sh_type == SHT_NOBITS || !(entry.sh_flags & SHF_ALLOC)) continue;
      if (address >= entry.sh_addr && address < entry.sh_addr + entry.sh_size)
        return entry.sh_offset + (address - entry.sh_addr);
    }
    return std::nullopt;
  }

  template <typename T>
  T read(std::uint64_t offset) const {
    T value{};
    if (offset + sizeof(T) <= bytes_.size()) std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }
  void write(std::uint64_t offset, const void* data, std::size_t size) {
    std::memcpy(bytes_.data() + offset, data, size);
  }
  void save(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    out.close();
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  const std::vector<char>& bytes() const { return bytes_; }

 private:
  std::filesystem::path path_;
  std::vector<char> bytes_;
};

std::string run(const std::filesystem::path& program) {
  std::string output;
  if (FILE* pipe = popen(("'" + program.string() + "'").c_str(), "r")) {
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    pclose(pipe);
  }
  return output;
}

TEST(InstallerKind, PatchingTheMarkerInTheExecutableChangesTheAnswer) {
  const auto probe = testing::test_binary_folder() / "installer_kind_probe";
  ASSERT_TRUE(std::filesystem::exists(probe)) << probe;
  const ElfFile original(probe);

  const auto section = original.section(kInstallerMarkerSection);
  ASSERT_TRUE(section) << "no section " << kInstallerMarkerSection;
  ASSERT_EQ(section->second, 16u);
  const auto address = original.read<std::uint64_t>(section->first);
  const auto length_offset = section->first + 8;
  ASSERT_EQ(original.read<std::uint64_t>(length_offset), 3u);
  ASSERT_NE(address, 0u) << "the linker left the marker's address to the loader";
  const auto text = original.offset_of(address);
  ASSERT_TRUE(text) << "the marker's address is in no section";
  EXPECT_EQ(std::string(original.bytes().data() + *text, 3), "XXX");

  testing::TempFolder folder;
  EXPECT_EQ(run(probe), "null\n") << "unmarked";
  struct Case {
    const char* letters;
    std::uint64_t length;
    const char* answer;
  };
  const Case cases[] = {
      {"NSS", 3, "nsis\n"}, {"DEB", 3, "deb\n"}, {"RPM", 3, "rpm\n"},  {"APP", 3, "appimage\n"},
      {"MSI", 3, "msi\n"},  {"QQQ", 3, "null\n"}, {"NSS", 4, "null\n"},
  };
  for (const auto& c : cases) {
    ElfFile copy(probe);
    copy.write(*text, c.letters, 3);
    copy.write(length_offset, &c.length, sizeof c.length);
    const auto patched = folder.path() / (std::string("probe-") + c.letters + std::to_string(c.length));
    copy.save(patched);
    EXPECT_EQ(run(patched), c.answer) << c.letters << "/" << c.length;
  }
}

}  // namespace
}  // namespace mavlin::config
