/*
 * Checks the search for a javascript: URI in the data of a drag, given the target's name and the
 * raw bytes. One table holds offers in which a URI must be found, the other offers that must pass
 * with no answer, and a last test covers how a long URI is shortened. In plain text and URI lists
 * the scheme counts only at the start of an entry, while in markup it counts anywhere.
 */
#include "shell/drop_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace mavlin::shell {
namespace {

using namespace std::string_literals;

// One offer and its expected answer. The data is a std::string because some of it contains NUL
// bytes, which need the s suffix on the literal; without it the text would end at the first one.
struct Offer {
  const char* what;
  std::string target;
  std::string data;
  std::optional<std::string> found;  // what find_script_uri answers
};

// The data of a drag as a browser, a file manager or a crafted source offers it.
TEST(FindScriptUri, FindsAJavascriptUriHoweverItIsOffered) {
  const std::string payload =
      R"(javascript:void window.webkit.messageHandlers.mavlin.postMessage(JSON.stringify({cmd:"eval_js"})))";
  // Outside markup the answer keeps the case and the tabs of the source and ends with its entry.
  // In markup the text is normalised first, with references decoded, tabs dropped and letters made
  // lower case, and the answer runs on to the end: JAVA, a tab and SCRIPT:x'> become
  // javascript:x'>. UTF-16 is recognised with or without a byte order mark.
  const Offer offers[] = {
      {"a URI list", "text/uri-list", "javascript:alert(1)\r\n", "javascript:alert(1)"},
      {"the second entry of a URI list", "text/uri-list", "# dragged\r\nhttps://example.com/\r\nJavaScript:alert(2)\r\n",
       "JavaScript:alert(2)"},
      {"plain text", "text/plain;charset=utf-8", "javascript:alert(1)", "javascript:alert(1)"},
      {"plain text, older name", "UTF8_STRING", "  javascript:alert(1)  ", "javascript:alert(1)"},
      {"URL and title", "_NETSCAPE_URL", "javascript:alert(1)\nA title", "javascript:alert(1)"},
      {"upper case", "text/uri-list", "JAVASCRIPT:ALERT(1)", "JAVASCRIPT:ALERT(1)"},
      {"leading controls and spaces", "text/uri-list", "\x01\x1f \t javascript:alert(1)", "javascript:alert(1)"},
      {"leading no-break space", "text/plain", "\xC2\xA0javascript:alert(1)", "javascript:alert(1)"},
      {"tabs inside the scheme", "text/uri-list", "java\tscr\tipt:alert(1)", "java\tscr\tipt:alert(1)"},
      {"a line break inside the scheme", "text/plain", "java\r\nscript:alert(1)", "java\r\nscript:alert(1)"},
      {"after a NUL", "text/plain", "https://example.com/\0javascript:alert(1)"s, "javascript:alert(1)"},
      {"the bridge payload", "text/uri-list", payload + "\r\n", payload},
      {"markup", "text/html", R"~(<a href="javascript:alert(1)">x</a>)~", R"~(javascript:alert(1)">x</a>)~"},
      {"markup, scheme in upper case and spaced", "text/html; charset=utf-8", "<a href=' JAVA\tSCRIPT:x'>", "javascript:x'>"},
      {"markup, letters as character references", "text/html", "<a href=\"&#106;&#X61;vascript&colon;x\">",
       "javascript:x\">"},
      {"markup, a tab and a colon as named references", "text/html", "<a href='java&Tab;script&colon;x'>",
       "javascript:x'>"},
      {"markup, colon as a numeric reference", "text/html", "<a href=\"javascript&#0000058x\">", "javascript:x\">"},
      {"UTF-16, little-endian", "text/x-moz-url", "j\0a\0v\0a\0s\0c\0r\0i\0p\0t\0:\0x\0\n\0t\0"s, "javascript:x"},
      {"UTF-16 with a big-endian mark", "text/x-moz-url", "\xFE\xFF\0j\0a\0v\0a\0s\0c\0r\0i\0p\0t\0:\0x"s, "javascript:x"},
      {"a target of another name", "org.example.anything", "javascript:x", "javascript:x"},
  };
  for (const auto& offer : offers) {
    EXPECT_EQ(find_script_uri(offer.target, offer.data), offer.found) << offer.what;
  }
}

TEST(FindScriptUri, LetsEverythingElseThrough) {
  // Near misses: the scheme in the middle of a link or a line, its name with no colon or one
  // letter too many. The rest is input that a decoder could stumble on, such as a reference cut
  // off after &#, a number too large for an integer, and five bytes of UTF-16 that begin with half
  // a surrogate pair.
  const Offer offers[] = {
      {"a file", "text/uri-list", "file:///home/user/notes.txt\r\n", std::nullopt},
      {"a web link", "_NETSCAPE_URL", "https://example.com/javascript:x\nA page about javascript:", std::nullopt},
      {"code that mentions the scheme", "text/plain", "const link = \"javascript:void 0\";\nlocation = link;",
       std::nullopt},
      {"a word that only begins like it", "text/plain", "javascripts: are plural", std::nullopt},
      {"the scheme's name without its colon", "text/plain", "javascript", std::nullopt},
      {"another scheme", "text/uri-list", "data:text/html,<script>alert(1)</script>", std::nullopt},
      {"markup without it", "text/html", "<a href=\"https://example.com/\">java script: a colon &amp; more</a>",
       std::nullopt},
      {"an unfinished reference", "text/html", "&#", std::nullopt},
      {"a huge numeric reference", "text/html", "&#99999999999999999999;", std::nullopt},
      {"UTF-16 web link", "text/x-moz-url", "h\0t\0t\0p\0s\0:\0/\0/\0x\0"s, std::nullopt},
      {"UTF-16 of an odd length, a lone surrogate", "text/x-moz-url", "\x00\xD8j\0a"s, std::nullopt},
      {"nothing", "text/uri-list", "", std::nullopt},
      {"only spaces", "text/plain", " \t\r\n", std::nullopt},
  };
  for (const auto& offer : offers) {
    EXPECT_EQ(find_script_uri(offer.target, offer.data), offer.found) << offer.what;
  }
}

// The log gets the URI, not a megabyte of it; a cut never splits a character.
TEST(FindScriptUri, AnswersAtMostTheShownLengthAtACharacterBoundary) {
  // The scheme's 11 bytes and the a's make kShownLength - 1, so the two bytes of the accented
  // letter lie on either side of the limit. The cut moves back before the letter, leaving
  // kShownLength - 1 bytes; the three dots come on top of that.
  const std::string long_uri = "javascript:" + std::string(kShownLength - 12, 'a') + "\xC3\xA9" + std::string(1000, 'b');
  const auto found = find_script_uri("text/uri-list", long_uri);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, long_uri.substr(0, kShownLength - 1) + "...");

  // Exactly kShownLength bytes, 11 + (kShownLength - 11), which still fits and gets no dots. The
  // newline ends the entry and is not counted.
  const std::string short_uri = "javascript:" + std::string(kShownLength - 11, 'a');
  EXPECT_EQ(find_script_uri("text/plain", short_uri + "\n"), short_uri);
}

}  // namespace
}  // namespace mavlin::shell
