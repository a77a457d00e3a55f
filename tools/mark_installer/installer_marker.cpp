/*
 * Finds, reads and replaces the three-letter installer kind code inside a built ELF or PE
 * executable. A 16-byte section holds two 64-bit words, the virtual address of the letters and
 * their length; the address is turned into a file offset through the section table. find_marker()
 * picks the format by the first bytes, and read_marker() and write_marker() both load the whole
 * file and go through it. The offsets come from the file itself, so the headers and words are
 * fetched with read_at(), which refuses a range beyond the end.
 */
#include "installer_marker.h"

#include <elf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace mavlin::packaging {
namespace {

// Exactly 8 characters, the most a PE section header holds in its name field.
constexpr std::string_view kSection = ".mvlnmrk";
// Each code has three letters, since write_marker() copies 3 bytes over the old ones and leaves
// the length word alone.
constexpr std::array<std::string_view, 5> kCodes = {"DEB", "RPM", "APP", "MSI", "NSS"};

template <typename T>
bool read_at(const std::vector<char>& bytes, std::uint64_t offset, T& value) {
  // Subtracting instead of adding keeps a huge offset from wrapping round. With 16 bytes, an
  // 8-byte value at offset 12 is refused, because only 4 remain.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  // Copied rather than cast, as the offset need not be aligned for T.
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return true;
}

Result<std::vector<char>> load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path.string());
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return fail("cannot read " + path.string());
  return bytes;
}

Result<MarkerPlace> find_in_elf(const std::vector<char>& bytes) {
  Elf64_Ehdr header{};
  if (!read_at(bytes, 0, header) || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
    return fail("not a 64-bit little-endian ELF file");
  auto section_header = [&](unsigned index, Elf64_Shdr& entry) {
    // The table is stepped through by the size of Elf64_Shdr, so a file that states another entry
    // size is refused.
    return header.e_shentsize == sizeof(Elf64_Shdr) &&
           read_at(bytes, header.e_shoff + std::uint64_t{index} * sizeof(Elf64_Shdr), entry);
  };
  Elf64_Shdr names{};
  if (!section_header(header.e_shstrndx, names)) return fail("the section table cannot be read");

  std::optional<Elf64_Shdr> marker;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr entry{};
    if (!section_header(i, entry)) return fail("the section table cannot be read");
    const std::uint64_t name = names.sh_offset + entry.sh_name;
    // Too close to the end of the file to hold the name and its zero, so this section cannot be
    // the marker.
    if (name + kSection.size() + 1 > bytes.size()) continue;
    if (std::string_view(bytes.data() + name) == kSection) marker = entry;
  }
  if (!marker) return fail("no section " + std::string(kSection));
  if (marker->sh_size != 16) return fail("the section " + std::string(kSection) + " is not 16 bytes long");

  std::uint64_t address = 0, length = 0;
  if (!read_at(bytes, marker->sh_offset, address) || !read_at(bytes, marker->sh_offset + 8, length))
    return fail("the section " + std::string(kSection) + " lies outside the file");
  // The address is a virtual one: find the loaded section that holds it.
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr entry{};
    if (!section_header(i, entry)) break;
    // NOBITS sections have no bytes in the file, and sections that are not loaded usually have
    // address 0, so their ranges mean nothing here.
    if (entry.sh_type == SHT_NOBITS || !(entry.sh_flags & SHF_ALLOC)) continue;
    // All three letters must lie in the section. With address 0x4010 and a section at 0x4000 of
    // size 0x20, 0x10 + 3 fits; if its data starts at 0x3000 in the file, the letters are at
    // 0x3010.
    if (address < entry.sh_addr || address - entry.sh_addr + 3 > entry.sh_size) continue;
    const std::uint64_t text = entry.sh_offset + (address - entry.sh_addr);
    if (text + 3 > bytes.size()) break;
    return MarkerPlace{text, marker->sh_offset + 8, length};
  }
  return fail("the marker's text is in no section of the file");
}

// The parts of a PE file (a Windows executable) that lead to the marker, read by offset: the
// MS-DOS header's pointer to the PE signature, the file header, the image base from the
// optional header, and the section table.
constexpr std::uint64_t kPeSignatureOffsetAt = 0x3c;
constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::uint16_t kPe32PlusMagic = 0x20b;
constexpr std::uint64_t kFileHeaderSize = 20;
constexpr std::uint64_t kSectionHeaderSize = 40;

// Not an image of the 40-byte header: the fields are read one by one from its first 24 bytes, and
// the rest is skipped.
struct PeSection {
  char name[8];
  std::uint32_t virtual_size;
  std::uint32_t virtual_address;
  std::uint32_t raw_size;
  std::uint32_t raw_offset;
};

// A section's name is 8 bytes, padded with zeros (not terminated when it uses all 8); longer
// names point into the symbol table and are never ours.
bool named(const PeSection& section, std::string_view name) {
  return std::string_view(section.name, strnlen(section.name, sizeof section.name)) == name;
}

Result<MarkerPlace> find_in_pe(const std::vector<char>& bytes) {
  std::uint32_t signature_offset = 0;
  std::array<char, 4> signature{};
  if (!read_at(bytes, kPeSignatureOffsetAt, signature_offset) || !read_at(bytes, signature_offset, signature) ||
      std::memcmp(signature.data(), "PE\0\0", 4) != 0)
    return fail("not a PE file (no PE signature)");
  // The file header follows the 4 signature bytes; its section count is at offset 2 and the
  // optional header's size at offset 16.
  const std::uint64_t file_header = std::uint64_t{signature_offset} + 4;
  std::uint16_t section_count = 0, optional_size = 0, magic = 0;
  if (!read_at(bytes, file_header + 2, section_count) || !read_at(bytes, file_header + 16, optional_size) ||
      !read_at(bytes, file_header + kFileHeaderSize, magic))
    return fail("the PE headers cannot be read");
  const std::uint64_t optional_header = file_header + kFileHeaderSize;
  std::uint64_t image_base = 0;
  if (magic == kPe32PlusMagic) {
    // The image base is 8 bytes at offset 24 here and 4 bytes at offset 28 in PE32. Both end at
    // 32, hence the same minimum size.
    if (optional_size < 32 || !read_at(bytes, optional_header + 24, image_base)) return fail("the PE headers cannot be read");
  } else if (magic == kPe32Magic) {
    std::uint32_t base32 = 0;
    if (optional_size < 32 || !read_at(bytes, optional_header + 28, base32)) return fail("the PE headers cannot be read");
    image_base = base32;
  } else {
    return fail("unknown PE optional header");
  }

  std::vector<PeSection> sections(section_count);
  // The section table starts where the optional header ends, and that size is taken from the file
  // because it varies.
  const std::uint64_t table = optional_header + optional_size;
  for (unsigned i = 0; i < section_count; ++i) {
    const std::uint64_t at = table + std::uint64_t{i} * kSectionHeaderSize;
    PeSection& section = sections[i];
    if (!read_at(bytes, at, section.name) || !read_at(bytes, at + 8, section.virtual_size) ||
        !read_at(bytes, at + 12, section.virtual_address) || !read_at(bytes, at + 16, section.raw_size) ||
        !read_at(bytes, at + 20, section.raw_offset))
      return fail("the section table cannot be read");
  }
  const PeSection* marker = nullptr;
  for (const auto& section : sections)
    if (named(section, kSection)) marker = &section;
  if (!marker) return fail("no section " + std::string(kSection));
  // The virtual size is the exact one; the raw size is normally rounded up to the file alignment,
  // so below it only has to be at least 16.
  if (marker->virtual_size != 16) return fail("the section " + std::string(kSection) + " is not 16 bytes long");

  std::uint64_t address = 0, length = 0;
  if (marker->raw_size < 16 || !read_at(bytes, marker->raw_offset, address) ||
      !read_at(bytes, std::uint64_t{marker->raw_offset} + 8, length))
    return fail("the section " + std::string(kSection) + " lies outside the file");
  // The address is a virtual one, relative to the image base once that is taken off: find the
  // section whose data in the file holds the three letters.
  if (address < image_base) return fail("the marker's text is in no section of the file");
  // With image base 0x140000000, address 0x140003010 becomes 0x3010. In a section at 0x3000 whose
  // data starts at 0x1800 in the file, the letters are at 0x1810.
  const std::uint64_t relative = address - image_base;
  for (const auto& section : sections) {
    // Raw bytes past the virtual size are padding, and virtual bytes past the raw size exist only
    // in memory, so the smaller size bounds the search.
    const std::uint64_t in_file = std::min(section.virtual_size, section.raw_size);
    if (relative < section.virtual_address || relative - section.virtual_address + 3 > in_file) continue;
    const std::uint64_t text = section.raw_offset + (relative - section.virtual_address);
    if (text + 3 > bytes.size()) break;
    return MarkerPlace{text, std::uint64_t{marker->raw_offset} + 8, length};
  }
  return fail("the marker's text is in no section of the file");
}

}  // namespace

Result<MarkerPlace> find_marker(const std::vector<char>& bytes) {
  // The size is checked first, so a file shorter than the magic bytes falls through to the error.
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0) return find_in_elf(bytes);
  if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return find_in_pe(bytes);
  return fail("not an executable this tool knows (64-bit ELF or PE)");
}

Result<std::string> read_marker(const std::filesystem::path& path) {
  auto bytes = load(path);
  if (!bytes) return fail(bytes.error());
  auto place = find_marker(bytes.value());
  if (!place) return fail(path.string() + ": " + place.error());
  // The letters are returned as they stand, without a comparison with kCodes.
  return std::string(bytes.value().data() + place.value().text_offset, 3);
}

Result<void> write_marker(const std::filesystem::path& path, std::string_view code) {
  // Everything is checked before the file is opened for writing, so a refused code or an
  // unsuitable file leaves it untouched.
  bool known = false;
  for (auto c : kCodes) known = known || c == code;
  if (!known) return fail("unknown installer kind code '" + std::string(code) + "' (DEB, RPM, APP, MSI or NSS)");
  auto bytes = load(path);
  if (!bytes) return fail(bytes.error());
  auto place = find_marker(bytes.value());
  if (!place) return fail(path.string() + ": " + place.error());
  if (place.value().length != 3) return fail(path.string() + ": the marker's length word is not 3");

  // Only the three letters are written; the rest of the file stays as it is.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!file) return fail("cannot open " + path.string() + " for writing");
  // Opening with both in and out keeps the existing contents, so the write replaces bytes in place
  // and the file's size does not change.
  file.seekp(static_cast<std::streamoff>(place.value().text_offset));
  file.write(code.data(), 3);
  // Closing flushes the buffer, so a write that fails only then still shows in the stream's state
  // below.
  file.close();
  if (!file) return fail("cannot write " + path.string());
  return {};
}

}  // namespace mavlin::packaging
