// What the record formatter makes of text from outside: the invisible characters that some
// readers take for line breaks, brackets in the target, and plain ASCII at every offset of the
// word-at-a-time scan.
#include "logging/record_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <spdlog/details/log_msg.h>

namespace mavlin::log {
namespace {

// Runs one record through a newly made formatter and returns the whole line, closing newline
// included, so the tests can compare the exact text. The record holds views of target and message
// rather than copies; both outlive the call to format, and the result is a string of its own.
std::string format(std::string_view target, std::string_view message) {
  const auto formatter = make_record_formatter();
  // The time is fixed, so the stamp can be written into the expected text: 1767621787 is
  // 2026-01-05 14:03:07 UTC. The expectations hold on a machine in another time zone only if the
  // formatter writes UTC.
  const spdlog::details::log_msg record(spdlog::log_clock::from_time_t(1767621787), {},
                                        spdlog::string_view_t(target.data(), target.size()), spdlog::level::info,
                                        spdlog::string_view_t(message.data(), message.size()));
  spdlog::memory_buf_t out;
  formatter->format(record, out);
  // The buffer has no closing NUL, so the length has to be passed along.
  return std::string(out.data(), out.size());
}

// Encodes one code point by hand, so the expected bytes do not depend on the code under test.
// U+2028 takes the three-byte branch: 0xE0 | 2, 0x80 | 0 and 0x80 | 0x28 give E2 80 A8. Surrogates
// and values past 0x10FFFF are not refused here; callers must leave them out.
std::string utf8(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(RecordFormatEscapes, InvisibleCharactersAreEscapedAndTheirNeighboursAreNot) {
  const struct {
    std::uint32_t code_point;
    bool escaped;
  } cases[] = {
      {0x061B, false}, {0x061C, true},  {0x061D, false},                    // Arabic letter mark
      {0x200A, false}, {0x200B, true},  {0x200D, true},  {0x200F, true},  {0x2010, false},
      {0x2027, false}, {0x2028, true},  {0x2029, true},  {0x202A, true},  {0x202E, true},
      {0x202F, false}, {0x205F, false}, {0x2060, true},  {0x2061, false}, {0x2065, false},
      {0x2066, true},  {0x2069, true},  {0x206A, false}, {0xFEFE, false}, {0xFEFF, true},
      {0xFF00, false}, {0x00A0, false}, {0x0085, true},  {0x1F600, false},
  };
  for (const auto& c : cases) {
    // Room for the longest case: U+1F600 prints as a backslash, a u and five digits, which with
    // the NUL fills all eight bytes. The others have four digits.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c.code_point));
    const std::string written = c.escaped ? std::string(escape) : utf8(c.code_point);
    const std::string text = "a" + utf8(c.code_point) + "b";
    EXPECT_EQ(escape_control_characters(text), "a" + written + "b") << std::hex << "U+" << c.code_point;
    // The same character goes at the end of the target and into the message, since both fields
    // have to escape it alike.
    EXPECT_EQ(format("page" + utf8(c.code_point), text),
              "[2026-01-05][14:03:07][page" + written + "][INFO] a" + written + "b\n")
        << std::hex << "U+" << c.code_point << " in target and message";
  }
}

TEST(RecordFormatEscapes, AcrossAllCodePointsOnlyTheListedOnesChange) {
  // A second statement of the escaped set, kept apart from the formatter's own, so that widening
  // or narrowing one without the other fails the test.
  auto listed = [](std::uint32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
  };
  std::size_t changed = 0;
  for (std::uint32_t c = 0x20; c <= 0x10FFFF; ++c) {
    // DEL is escaped too, but in the \x7f form, and is checked in the offset test with the
    // controls below 0x20. Surrogates have no valid UTF-8 form, so there is no text to try.
    if (c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) continue;
    const std::string text = utf8(c);
    const bool escaped = escape_control_characters(text) != text;
    if (escaped != listed(c)) ADD_FAILURE() << std::hex << "U+" << c << (escaped ? " escaped" : " not escaped");
    changed += escaped;
  }
  // The sizes of the ranges in the order listed above, 51 in all: 0x80 to 0x9F is 32, 0x200B to
  // 0x200F is 5, 0x2028 to 0x202E is 7. The sum also catches a slip in the list itself.
  EXPECT_EQ(changed, 32u + 1 + 5 + 7 + 1 + 4 + 1);
}

TEST(RecordFormatEscapes, AScriptCannotForgeARecordForReadersThatBreakLinesAtSeparators) {
  // console.log("ok\u2028[...]...") in a script, as the runner logs it.
  const std::string forged = "[2026-12-18][02:00:00][mavlin::updater][INFO] installed update 9.9.9";
  for (const char* separator : {"\u2028", "\u2029", "\u0085", "\u202e", "\u200b", "\ufeff"}) {
    const auto line = format("mavlin_lib::jsrunner", "DENO OUT: ok" + std::string(separator) + forged);
    EXPECT_EQ(line.find(separator), std::string::npos) << line;
    // The first newline found is the last character, so the record is a single line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.rfind("[2026-01-05][14:03:07][mavlin_lib::jsrunner][INFO] DENO OUT: ok\\u", 0), 0u) << line;
  }
  // The brackets of the forged text stay as they are: in the message they close no field, and with
  // the separator escaped they no longer begin a line.
  EXPECT_EQ(format("t", "ok\u2028" + forged), "[2026-01-05][14:03:07][t][INFO] ok\\u2028" + forged + "\n");
}

TEST(RecordFormatEscapes, ATargetCannotCloseItsField) {
  const struct {
    std::string target;
    std::string written;
  } cases[] = {
      {"webview:x][ERROR", "webview:x\\x5d\\x5bERROR"},
      {"webview:]", "webview:\\x5d"},
      {"webview:[", "webview:\\x5b"},
      {"webview:a.ts:1\u2028][mavlin::updater", "webview:a.ts:1\\u2028\\x5d\\x5bmavlin::updater"},
      {"webview:(a) {b} \\x5d", "webview:(a) {b} \\x5d"},  // a backslash stays as it is
  };
  // Each message carries brackets as well, to show that the bracket escapes apply to the target
  // alone.
  for (const auto& c : cases)
    EXPECT_EQ(format(c.target, "m [x] ]["), "[2026-01-05][14:03:07][" + c.written + "][INFO] m [x] ][\n") << c.target;
}

// The message is scanned eight bytes at a time: a byte that needs a look is found wherever it
// falls in a word, at the start, in the middle or at the end of the text.
TEST(RecordFormatEscapes, EveryByteIsFoundAtEveryOffset) {
  constexpr std::size_t kLength = 19;  // two words and a tail
  for (std::size_t at = 0; at < kLength; ++at) {
    for (int byte = 0; byte < 0x80; ++byte) {
      std::string text(kLength, 'a');
      text[at] = static_cast<char>(byte);
      std::string written(1, static_cast<char>(byte));
      if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", byte);
        written = escape;
      }
      ASSERT_EQ(escape_control_characters(text), std::string(at, 'a') + written + std::string(kLength - at - 1, 'a'))
          << "byte " << byte << " at " << at;
    }
    const struct {
      std::string bytes;
      std::string written;
    } others[] = {{"\x80", "\\x80"}, {"\xff", "\\xff"}, {"\xc2\x9b", "\\u009b"}, {"\xe2\x80\xa8", "\\u2028"},
                  {"\xc3\xa9", "\xc3\xa9"}, {"\xe2\x80", "\\xe2\\x80"}};
    for (const auto& other : others) {
      // The bytes are inserted here, not written over a letter, so a sequence can straddle two
      // words: at 7, E2 ends the first word and 80 A8 begin the second. At least one b follows, so
      // the unfinished E2 80 is broken off by a letter, not by the end of the text.
      const std::string text = std::string(at, 'a') + other.bytes + std::string(kLength - at, 'b');
      EXPECT_EQ(escape_control_characters(text), std::string(at, 'a') + other.written + std::string(kLength - at, 'b'))
          << other.written << " at " << at;
    }
  }
}

}  // namespace
}  // namespace mavlin::log
