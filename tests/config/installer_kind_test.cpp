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

std::vector<char> load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void save(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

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
    auto expected = original;
    std::memcpy(expected.data() + place.value().text_offset, code, 3);
    EXPECT_TRUE(load(patched) == expected) << code << ": something besides the letters changed";
  }
  EXPECT_FALSE(packaging::write_marker(folder.path() / "probe-DEB", "QQQ"));

  // Letters or a length the program does not know name no kind.
  struct Case {
    const char* letters;
    std::uint64_t length;
  };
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

}  // namespace
}  // namespace mavlin::config
