// The installer-kind marker: the rule that names a kind, and the marker in a built executable,
// patched by the packaging step's own code (tools/mark_installer), in copies of
// installer_kind_probe.
#include "config/installer_kind.h"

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

#include "installer_marker.h"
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
  // A kind needs the exact letters and a length of exactly 3: "nss" fails by its case, and "NSS"
  // with a length of 2, 4 or 0 fails although its letters are known.
  const Case cases[] = {
      {"DEB", 3, "deb"}, {"RPM", 3, "rpm"},  {"APP", 3, "appimage"}, {"MSI", 3, "msi"},
      {"NSS", 3, "nsis"}, {"XXX", 3, nullptr}, {"nss", 3, nullptr},    {"ABC", 3, nullptr},
      {"NSS", 2, nullptr}, {"NSS", 4, nullptr}, {"NSS", 0, nullptr},
  };
  for (const auto& c : cases) {
    const auto kind = installer_kind_of(c.letters, c.length);
    // A missing kind becomes "null" on both sides, so one comparison covers known and unknown
    // codes and an empty optional is not dereferenced.
    EXPECT_EQ(kind ? std::string(installer_kind_name(*kind)) : std::string("null"), c.name ? c.name : "null")
        << c.letters << "/" << c.length;
  }
}

// Asks the marker linked into the test executable itself, which these tests leave unpatched.
TEST(InstallerKind, AnUnmarkedBuildNamesNoKind) { EXPECT_FALSE(installer_kind().has_value()); }

std::vector<char> load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Closes the file before it is made executable and run: Linux refuses to start a program that is
// still open for writing. A file made by ofstream has no execute permission of its own.
void save(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Returns what the program prints, line feed included. Its exit code is dropped, and a pipe that
// cannot be opened gives an empty string, which matches none of the expected answers.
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
  const auto original = load(probe);
  // The offsets are looked up once, in the unpatched bytes, and used for the copies too, which
  // works because patching keeps the file's layout.
  const auto place = packaging::find_marker(original);
  ASSERT_TRUE(place) << place.error();
  EXPECT_EQ(place.value().length, 3u);
  EXPECT_EQ(std::string(original.data() + place.value().text_offset, 3), "XXX");

  testing::TempFolder folder;
  EXPECT_EQ(run(probe), "null\n") << "unmarked";

  // The tool writes the known codes, and only the three letters.
  for (const auto& [code, answer] : {std::pair{"DEB", "deb\n"}, {"NSS", "nsis\n"}, {"RPM", "rpm\n"}, {"APP", "appimage\n"}, {"MSI", "msi\n"}}) {
    const auto patched = folder.path() / (std::string("probe-") + code);
    std::filesystem::copy_file(probe, patched);
    ASSERT_TRUE(packaging::write_marker(patched, code));
    EXPECT_EQ(run(patched), answer) << code;
    EXPECT_EQ(packaging::read_marker(patched).value(), code);
    // Builds the expected file without write_marker and compares it whole, so a changed size or a
    // stray byte fails too. EXPECT_TRUE keeps a failure from printing the entire executable.
    auto expected = original;
    std::memcpy(expected.data() + place.value().text_offset, code, 3);
    EXPECT_TRUE(load(patched) == expected) << code << ": something besides the letters changed";
  }
  // The loop above left probe-DEB as a well-marked executable, so this refusal comes from the code
  // alone.
  EXPECT_FALSE(packaging::write_marker(folder.path() / "probe-DEB", "QQQ"));

  // Letters or a length the program does not know name no kind.
  struct Case {
    const char* letters;
    std::uint64_t length;
  };
  // Patched by hand, since write_marker refuses a code such as QQQ and takes no length.
  for (const auto& c : {Case{"QQQ", 3}, Case{"NSS", 4}}) {
    auto copy = original;
    std::memcpy(copy.data() + place.value().text_offset, c.letters, 3);
    std::memcpy(copy.data() + place.value().length_offset, &c.length, sizeof c.length);
    const auto patched = folder.path() / (std::string("probe-") + c.letters + std::to_string(c.length));
    save(patched, copy);
    EXPECT_EQ(run(patched), "null\n") << c.letters << "/" << c.length;
  }

  // Something that is not an executable of ours is refused with a reason.
  save(folder.path() / "text", std::vector<char>{'h', 'i'});
  const auto refused = packaging::read_marker(folder.path() / "text");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not an executable"), std::string::npos) << refused.error();
}

// A Windows executable cut down to what leads to the marker: MS-DOS header, PE signature, file
// header, optional header (PE32+ or PE32), and two sections, ".rdata" with the letters and
// ".mvlnmrk" with their address and length. The Windows build's tests patch real ones.
struct PeImage {
  std::uint16_t magic = 0x20b;
  std::uint64_t image_base = 0x140000000;
  const char* marker_name = ".mvlnmrk";
  std::uint32_t marker_size = 16;
  // Less image_base this is 0x1010, which is 0x10 into .rdata and so 0x410 in the file, where
  // bytes() puts the letters.
  std::uint64_t address = 0x140001010;  // .rdata starts at 0x1000, its data in the file at 0x400
  std::uint64_t length = 3;

  std::vector<char> bytes() const {
    std::vector<char> file(0x800, 0);
    // Writes as many bytes as the value's type has, in the host's byte order, so a caller must
    // pass the exact width of the field.
    auto put = [&](std::size_t at, auto value) { std::memcpy(file.data() + at, &value, sizeof value); };
    file[0] = 'M', file[1] = 'Z';
    put(0x3c, std::uint32_t{0x40});
    std::memcpy(file.data() + 0x40, "PE\0\0", 4);
    put(0x44, std::uint16_t{0x8664});
    put(0x46, std::uint16_t{2});    // sections
    put(0x54, std::uint16_t{240});  // optional header size
    put(0x58, magic);
    // PE32+ keeps an 8-byte image base at offset 24 of the optional header; PE32 has a 4-byte one
    // at 28.
    if (magic == 0x20b) put(0x58 + 24, image_base);
    else put(0x58 + 28, static_cast<std::uint32_t>(image_base));
    auto section = [&](std::size_t at, const char* name, std::uint32_t size, std::uint32_t address, std::uint32_t raw) {
      // ".mvlnmrk" fills the eight bytes without a terminating zero, which the format allows;
      // strncpy pads the shorter names with zeros.
      std::strncpy(file.data() + at, name, 8);
      put(at + 8, size);
      put(at + 12, address);
      put(at + 16, std::uint32_t{0x200});
      put(at + 20, raw);
    };
    const std::size_t table = 0x58 + 240;
    section(table, ".rdata", 0x100, 0x1000, 0x400);
    section(table + 40, marker_name, marker_size, 0x2000, 0x600);
    std::memcpy(file.data() + 0x410, "XXX", 3);
    put(0x600, address);
    put(0x608, length);
    return file;
  }
};

TEST(InstallerMarker, FindsTheLettersInAPeFile) {
  for (const std::uint16_t magic : {std::uint16_t{0x20b}, std::uint16_t{0x10b}}) {
    PeImage image;
    image.magic = magic;
    if (magic == 0x10b) image.image_base = 0x400000, image.address = 0x401010;
    const auto place = packaging::find_marker(image.bytes());
    ASSERT_TRUE(place) << place.error();
    EXPECT_EQ(place.value().text_offset, 0x410u) << magic;
    EXPECT_EQ(place.value().length_offset, 0x608u) << magic;
    EXPECT_EQ(place.value().length, 3u) << magic;
  }
}

TEST(InstallerMarker, RefusesPeFilesWithoutAUsableMarker) {
  struct Case {
    const char* what;
    PeImage image;
    const char* reason;
  };
  // Starts from a good image and lets the case change one field, so that a refusal has a single
  // cause.
  auto with = [](auto change) {
    PeImage image;
    change(image);
    return image;
  };
  // In the case of letters across the end, 0x1400010fe is 0x10fe in the image and .rdata ends at
  // 0x1100, so two letters fit and the third does not. The address 0x1010 lies below the image
  // base, where a plain unsigned subtraction would wrap round.
  const Case cases[] = {
      {"no marker section", with([](PeImage& i) { i.marker_name = ".data"; }), "no section"},
      {"a longer section", with([](PeImage& i) { i.marker_size = 24; }), "not 16 bytes"},
      {"address below the image", with([](PeImage& i) { i.address = 0x1010; }), "in no section"},
      {"address past every section", with([](PeImage& i) { i.address = 0x140009000; }), "in no section"},
      {"letters across the section's end", with([](PeImage& i) { i.address = 0x1400010fe; }), "in no section"},
      {"unknown optional header", with([](PeImage& i) { i.magic = 0x107; }), "optional header"},
  };
  for (const auto& c : cases) {
    const auto place = packaging::find_marker(c.image.bytes());
    ASSERT_FALSE(place) << c.what;
    EXPECT_NE(place.error().find(c.reason), std::string::npos) << c.what << ": " << place.error();
  }
  // Cut short anywhere in the headers or the section table, it is refused, never read past.
  const auto whole = PeImage{}.bytes();
  // The cuts leave just "MZ", stop right before the PE signature, right after the optional
  // header's magic, after the first of the two section headers (0x58 + 240 + 40 = 0x170), and four
  // bytes into the address in the marker section.
  for (std::size_t size : {std::size_t{2}, std::size_t{0x40}, std::size_t{0x5a}, std::size_t{0x170}, std::size_t{0x604}}) {
    const std::vector<char> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(packaging::find_marker(cut)) << size;
  }
}

}  // namespace
}  // namespace mavlin::config
