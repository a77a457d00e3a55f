#include "assets/request_path.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace mavlin::assets {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string replaced(int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += kReplacement;
  return text;
}

TEST(NormalizeRequestPathTest, SlashesAndEmptyPath) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"//", "index.html"},
      {"/assets/app.js", "assets/app.js"},
      {"/assets/app.js/", "assets/app.js"},
      {"assets/app.js", "assets/app.js"},
      // One of each, no more.
      {"/assets/app.js//", "assets/app.js/"},
      {"//assets/app.js", "/assets/app.js"},
      // The trailing "/" is looked for before decoding, the leading one after it.
      {"/assets/app.js%2F", "assets/app.js/"},
      {"%2Fassets/app.js", "assets/app.js"},
      {"/%2F", "/"},
      // Query and fragment are the caller's to remove; here they are just characters.
      {"/a?b=c", "a?b=c"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(normalize_request_path(path), expected) << path;
}

TEST(PercentDecodeTest, Escapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a%20b", "a b"},
      {"%61%62", "ab"},
      {"%4a%4A", "JJ"},
      {"a+b", "a+b"},
      // A "%" without two hexadecimal digits after it stays.
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%g1", "%g1"},
      {"%%41", "%A"},
      // Decoded once only.
      {"%2541", "%41"},
      {"%00", std::string_view("\0", 1)},
      {"caf%C3%A9", "caf\xC3\xA9"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%EF%BF%BD", "\xEF\xBF\xBD"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(percent_decode(text), expected) << text;
}

TEST(PercentDecodeTest, InvalidUtf8BecomesOneReplacementPerMaximalInvalidPart) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"caf%E9", "caf" + replaced(1)},                 // Latin-1, not UTF-8
      {"%FF", replaced(1)},                            // never in UTF-8
      {"%80", replaced(1)},                            // continuation byte on its own
      {"%80%80", replaced(2)},
      {"%C3", replaced(1)},                            // sequence cut short by the end
      {"%E2%82", replaced(1)},                         // one replacement for the whole cut sequence
      {"%E2%82x", replaced(1) + "x"},                  // cut short by an ASCII byte, which stays
      {"%F0%9F%98", replaced(1)},
      {"%F0%9F%98%F0%9F%98%80", replaced(1) + "\xF0\x9F\x98\x80"},
      {"%C0%AF", replaced(2)},                         // overlong "/": C0 never starts a sequence
      {"%E0%80%AF", replaced(3)},                      // overlong three-byte form
      {"%ED%A0%80", replaced(3)},                      // UTF-16 surrogate D800
      {"%F4%90%80%80", replaced(4)},                   // above U+10FFFF
      {"%F5%80", replaced(2)},
      {"a\xE9" "b", "a" + replaced(1) + "b"},          // raw bytes are read the same way
      {"%ED%9F%BF", "\xED\x9F\xBF"},                   // U+D7FF, just below the surrogates
      {"%F4%8F%BF%BF", "\xF4\x8F\xBF\xBF"},            // U+10FFFF
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(percent_decode(text), expected) << text;
}

}  // namespace
}  // namespace mavlin::assets
