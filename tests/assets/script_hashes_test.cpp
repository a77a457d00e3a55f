/*
 * Checks the order and the page selection of the script hash list, once against the table embedded
 * by the build and once against a hand-made table with short literal strings. Both tests compare
 * with ElementsAre, so a changed order, a missing hash or an extra one fails.
 */
#include "assets/script_hashes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>

#include "assets/asset_table.h"

namespace mavlin::assets {
namespace {

using ::testing::ElementsAre;

TEST(ScriptHashesTest, FixtureScriptsInKeyOrder) {
  // From the files themselves, for each script of tests/assets/fixture/assets:
  //   sha256sum FILE | cut -d' ' -f1 | xxd -r -p | base64
  EXPECT_THAT(script_hashes(embedded_assets(), "/index.html"),
              ElementsAre("'sha256-q7oAcr8XeZT95Qac7nVHV5j7oiMTAdtG3Do7hnCmitA='",    // index-B7mQx2Lp.js
                          "'sha256-RoD6YVojIly+HUSM8NtKRZKiNKYyxlmm0lCZETtwE/I='"));  // worker-Dk3Fq9Ra.mjs
}

TEST(ScriptHashesTest, GlobalListThenThePagesOwn) {
  static constexpr std::string_view global[] = {"'sha256-g'"};
  static constexpr std::string_view about[] = {"'sha256-a'"};
  static constexpr std::string_view index[] = {"'sha256-i1'", "'sha256-i2'"};
  static constexpr PageScriptHashes pages[] = {{"/about.html", about}, {"/index.html", index}};
  const AssetTable table{{}, global, pages};

  EXPECT_THAT(script_hashes(table, "/index.html"), ElementsAre("'sha256-g'", "'sha256-i1'", "'sha256-i2'"));
  EXPECT_THAT(script_hashes(table, "/about.html"), ElementsAre("'sha256-g'", "'sha256-a'"));
  // A page without an entry of its own gets the global list alone. "/index" shows that the page
  // key is compared whole, not as a prefix of "/index.html".
  EXPECT_THAT(script_hashes(table, "/other.html"), ElementsAre("'sha256-g'"));
  EXPECT_THAT(script_hashes(table, "/index"), ElementsAre("'sha256-g'"));
}

}  // namespace
}  // namespace mavlin::assets
