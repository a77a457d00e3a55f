/*
 * Checks how an update endpoint URL is put together and read. A version is percent-encoded first,
 * then placed with target and arch into the URL template, and the finished text goes through the
 * URL parser, which returns either a normalised URL or an error message. Each step has a table of
 * inputs and exact outputs, and one test runs the three in sequence. No network or shared state is
 * involved, so the tests can run in any order.
 */
#include "update/endpoint_url.h"

#include <gtest/gtest.h>

#include <string>

namespace mavlin::update {
namespace {

using namespace std::string_literals;

// Control bytes, 0x7F, bytes from 0x80 up and "+" become "%XX" with upper-case hex digits. A space
// and "%" pass unchanged, so a version that already contains "%2B" is not encoded a second time.
TEST(EndpointUrl, EncodesControlsPlusAndNonAsciiBytesOfTheVersion) {
  struct Case {
    std::string version;
    std::string encoded;
  };
  // The row that begins with "\x00" needs the s suffix: built from a plain literal, the string
  // would end at that first NUL and the row would test an empty version.
  const Case cases[] = {
      {"1.0.0", "1.0.0"},
      {"1.0.0-rc.1", "1.0.0-rc.1"},
      {"1.0.0+build.5", "1.0.0%2Bbuild.5"},
      {"1.0.0-rc.1+a+b", "1.0.0-rc.1%2Ba%2Bb"},
      {"\x00\x01\x1f\x20\x7e\x7f"s, "%00%01%1F ~%7F"},
      {"\x80\xc3\xa9\xff", "%80%C3%A9%FF"},
      {"%2B/?#&={}", "%2B/?#&={}"},  // only the listed bytes are encoded
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_version_for_url(c.version), c.encoded) << c.encoded;
}

// A placeholder is recognised with literal braces or with "%7B%7B...%7D%7D", and every occurrence
// is replaced. The match is exact: inner spaces, another letter case or lower-case hex digits
// leave the text alone.
TEST(EndpointUrl, ReplacesPlaceholdersInPathAndQuery) {
  struct Case {
    const char* url;
    const char* substituted;
  };
  const Case cases[] = {
      {"https://example.com/update/{{target}}/{{arch}}/{{current_version}}",
       "https://example.com/update/linux/x86_64/1.0.0%2Bbuild.5"},
      {"https://example.com/update/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D",
       "https://example.com/update/linux/x86_64/1.0.0%2Bbuild.5"},
      {"https://example.com/u?v={{current_version}}&t={{target}}&v2={{current_version}}",
       "https://example.com/u?v=1.0.0%2Bbuild.5&t=linux&v2=1.0.0%2Bbuild.5"},
      {"https://example.com/{{target}}-{{arch}}.json?{{arch}}", "https://example.com/linux-x86_64.json?x86_64"},
      {"https://example.com/updatemanifests/latest.json", "https://example.com/updatemanifests/latest.json"},
      // near misses stay as they are
      {"https://example.com/{{ target }}/{{Target}}/%7b%7btarget%7d%7d",
       "https://example.com/{{ target }}/{{Target}}/%7b%7btarget%7d%7d"},
  };
  // The version is encoded by the caller; the substitution inserts it as given, so "%2B" must not
  // turn into "%252B".
  const auto encoded = encode_version_for_url("1.0.0+build.5");
  for (const auto& c : cases) {
    EXPECT_EQ(substitute_placeholders(c.url, encoded, "linux", "x86_64"), c.substituted) << c.url;
  }
  // The replacements run one after the other: a target that holds a later placeholder has it
  // replaced as well, while the arch step comes last and leaves its value alone.
  EXPECT_EQ(substitute_placeholders("https://h/{{target}}/{{arch}}", "1", "{{arch}}", "{{target}}"),
            "https://h/{{target}}/{{target}}");
}

// The encoded plus sign has to survive the parser too: decoding "%2B" here would change the
// version that the server is asked about.
TEST(EndpointUrl, TheSubstitutedPathParsesAsTheRequestedUrl) {
  const auto url = substitute_placeholders("https://updates.example.com/update/{{target}}/{{arch}}/{{current_version}}",
                                           encode_version_for_url("1.0.0+build.5"), "windows", "x86_64");
  const auto parsed = parse_absolute_url(url);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed.value(), "https://updates.example.com/update/windows/x86_64/1.0.0%2Bbuild.5");
}

// Normalising lower-cases the scheme and resolves dot segments, so "/a/../b" becomes "/b", while
// the fragment and unreplaced "{{...}}" stay. Parsing does not limit the scheme to HTTP, as the
// "s3" row shows.
TEST(EndpointUrl, ParsesAbsoluteUrlsOnly) {
  struct Good {
    const char* text;
    const char* normalised;
    const char* scheme;
  };
  const Good good[] = {
      {"https://example.com/updatemanifests/latest.json", "https://example.com/updatemanifests/latest.json", "https"},
      {"HTTPS://example.com/a/../b?x=1#top", "https://example.com/b?x=1#top", "https"},
      {"http://127.0.0.1:8443/x", "http://127.0.0.1:8443/x", "http"},
      {"https://[::1]:8443/latest.json", "https://[::1]:8443/latest.json", "https"},
      {"https://example.com/{{target}}?v={{current_version}}", "https://example.com/{{target}}?v={{current_version}}",
       "https"},
      {"s3://bucket/key", "s3://bucket/key", "s3"},
  };
  for (const auto& g : good) {
    const auto parsed = parse_url(g.text);
    ASSERT_TRUE(parsed.ok()) << g.text << ": " << parsed.error();
    EXPECT_EQ(parsed.value().normalised, g.normalised);
    EXPECT_EQ(parsed.value().scheme, g.scheme);
    EXPECT_EQ(parse_absolute_url(g.text).value(), g.normalised);
  }

  // The element type is std::string so that the last row keeps the bytes after its NUL; a C string
  // would be cut there to a valid URL. Port 99999 is refused because ports end at 65535.
  const std::string bad[] = {
      "",
      "latest.json",
      "/updatemanifests/latest.json",
      "example.com/latest.json",
      "https://",
      "https:example.com",
      "https://exa mple.com/",
      "https://example.com/a b",
      "https://example.com:99999/",
      "https://example.com/\n",
      "https://example.com/\0/evil"s,
  };
  for (const auto& text : bad) {
    const auto parsed = parse_absolute_url(text);
    ASSERT_FALSE(parsed.ok()) << text << " -> " << parsed.value();
    // The message quotes the refused input byte for byte between backticks, even when it holds a
    // newline or a NUL.
    const std::string prefix = "invalid URL `" + text + "`: ";
    EXPECT_TRUE(parsed.error().starts_with(prefix)) << parsed.error();
    EXPECT_GT(parsed.error().size(), prefix.size()) << "the parser's message follows";
  }
}

// The key is always target, hyphen, arch. The literal values are checked only on the platforms
// named in the conditions; elsewhere just the composition is tested.
TEST(EndpointUrl, NamesThisPlatform) {
  EXPECT_EQ(platform_key(), std::string(update_target()) + "-" + std::string(update_arch()));
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(update_target(), "linux");
  EXPECT_EQ(update_arch(), "x86_64");
  EXPECT_EQ(platform_key(), "linux-x86_64");
#elif defined(_WIN32) && defined(_M_X64)
  EXPECT_EQ(platform_key(), "windows-x86_64");
#endif
}

}  // namespace
}  // namespace mavlin::update
