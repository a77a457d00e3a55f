// The fixture table that the build generates from tests/assets/fixture, read back against the
// files on disk, and values that must not decompress.

#include "assets/get_asset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "assets/asset_table.h"

namespace mavlin::assets {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(__FILE__).parent_path() / "fixture";

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Key -> bytes of every file under the fixture folder, keyed as the tool keys them.
std::map<std::string, std::vector<std::uint8_t>> fixture_files() {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(kFixture)) {
    if (!entry.is_regular_file()) continue;
    const std::u8string relative = entry.path().lexically_relative(kFixture).generic_u8string();
    files["/" + std::string(relative.begin(), relative.end())] = read_file(entry.path());
  }
  return files;
}

TEST(EmbeddedFixtureTest, EveryFileRoundTripsThroughTheTool) {
  const auto files = fixture_files();
  ASSERT_FALSE(files.empty()) << kFixture;

  std::vector<std::string> keys;
  for (const AssetEntry& entry : embedded_assets().entries) keys.emplace_back(entry.key);
  std::vector<std::string> file_keys;
  for (const auto& [key, bytes] : files) file_keys.push_back(key);
  EXPECT_EQ(keys, file_keys);  // std::map orders std::string keys by bytes, as the table must be

  for (const auto& [key, bytes] : files) {
    const auto decompressed = get_asset(embedded_assets(), key);
    ASSERT_TRUE(decompressed) << key;
    EXPECT_EQ(*decompressed, bytes) << key;
  }
}

TEST(EmbeddedFixtureTest, KeysAreInByteOrderForBisection) {
  // "/assets-manifest.json" before "/assets/...": "-" sorts before "/", though a sorted walk of
  // the folder meets the folder "assets" first.
  const auto entries = embedded_assets().entries;
  EXPECT_TRUE(std::adjacent_find(entries.begin(), entries.end(), [](const AssetEntry& a, const AssetEntry& b) {
                return !(a.key < b.key);
              }) == entries.end());
  ASSERT_NE(find_entry(embedded_assets(), "/assets-manifest.json"), nullptr);
  ASSERT_NE(find_entry(embedded_assets(), "/assets/index-B7mQx2Lp.js"), nullptr);
}

TEST(EmbeddedFixtureTest, ValuesLongerThanOneBufferDecodeWhole) {
  // The font does not shrink, so its stream spans several 4096-byte input buffers; the script
  // shrinks to a fraction, so its output overruns the buffer sized to the compressed length.
  const AssetEntry* font = find_entry(embedded_assets(), "/assets/roboto-mono-latin-400-normal-GekRknry.woff2");
  const AssetEntry* script = find_entry(embedded_assets(), "/assets/index-B7mQx2Lp.js");
  ASSERT_TRUE(font && script);
  ASSERT_GT(font->compressed.size(), 4096u);
  ASSERT_LT(script->compressed.size() * 4, read_file(kFixture / "assets/index-B7mQx2Lp.js").size());

  EXPECT_EQ(get_asset(embedded_assets(), font->key),
            read_file(kFixture / "assets/roboto-mono-latin-400-normal-GekRknry.woff2"));
  EXPECT_EQ(get_asset(embedded_assets(), script->key), read_file(kFixture / "assets/index-B7mQx2Lp.js"));
}

TEST(GetAssetTest, KeysMatchExactly) {
  for (const std::string_view key : {"index.html", "/INDEX.HTML", "/index.htm", "/index.html/", "//index.html", ""})
    EXPECT_EQ(get_asset(embedded_assets(), key), std::nullopt) << key;
}

TEST(GetAssetTest, ValuesThatAreNotOneCompleteStreamAnswerNothing) {
  const AssetEntry* document = find_entry(embedded_assets(), "/index.html");
  const AssetEntry* font = find_entry(embedded_assets(), "/assets/roboto-mono-latin-400-normal-GekRknry.woff2");
  ASSERT_TRUE(document && font);
  const std::vector<std::uint8_t> stream(document->compressed.begin(), document->compressed.end());

  auto with_trailing_byte = stream;
  with_trailing_byte.push_back(0);
  auto twice = stream;
  twice.insert(twice.end(), stream.begin(), stream.end());

  const std::pair<std::string_view, std::vector<std::uint8_t>> cases[] = {
      {"empty", {}},
      {"garbage", std::vector<std::uint8_t>(64, 0xFF)},
      {"last byte missing", {stream.begin(), stream.end() - 1}},
      {"first half", {stream.begin(), stream.begin() + stream.size() / 2}},
      {"font cut after one input buffer", {font->compressed.begin(), font->compressed.begin() + 5000}},
      {"a byte after the end", with_trailing_byte},
      {"two streams", twice},
  };
  for (const auto& [name, value] : cases) {
    const AssetEntry entries[] = {{"/index.html", value}};
    EXPECT_EQ(get_asset(AssetTable{entries, {}, {}}, "/index.html"), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace mavlin::assets
